// The large C++ file the open-to-diagnostics bench opens: standard headers (so clangd builds a real
// preamble), classes and templates over some 6,000 lines, then one call of an undeclared function
// (an error) far below the first screen, and a small clean file that starts the server beforehand.
export const BIG_CPP_LINES = ["#include <map>", "#include <memory>", "#include <string>", "#include <vector>", ""];
for (let i = 0; BIG_CPP_LINES.length < 6000; i++) {
  BIG_CPP_LINES.push(
    `class Widget${i} {`,
    " public:",
    `  explicit Widget${i}(int seed) : m_values(static_cast<std::size_t>(seed % 7 + 1), seed) {}`,
    `  int total() const {`,
    "    int sum = 0;",
    "    for (int value : m_values) sum += value;",
    `    return sum + ${i};`,
    "  }",
    `  std::string name() const { return "widget-" + std::to_string(${i}); }`,
    "",
    " private:",
    "  std::vector<int> m_values;",
    "};",
    `template <typename T> T scaled${i}(T value) { return value * static_cast<T>(${(i % 9) + 1}); }`,
    "",
  );
}
BIG_CPP_LINES.push(
  "int main() {",
  "  std::map<std::string, std::unique_ptr<Widget0>> widgets;",
  '  widgets["first"] = std::make_unique<Widget0>(3);',
  "  int total = scaled1(widgets.at(\"first\")->total());",
  "  total += undeclared_call(1);",
  "  return total;",
  "}",
);
export const BIG_CPP_TEXT = BIG_CPP_LINES.join("\n") + "\n";
export const SMALL_CPP_TEXT = "int main() { return 0; }\n";
