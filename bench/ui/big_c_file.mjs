// The 5,000-line C file the language-server bench and the page profiler open: small functions, then
// one call of an undeclared function (an error) and a spot to complete at.
export const BIG_C_LINES = [];
for (let i = 0; BIG_C_LINES.length < 4990; i++) BIG_C_LINES.push(`int widget_${i}(int a) {`, `  return a + ${i};`, "}");
BIG_C_LINES.push("int main(void) {", "  int total = 0;", "  total += undeclared_call(1);", "  total += widg", "  return total;", "}");
// 0-based line and character of the spot to complete at, the end of "  total += widg".
export const COMPLETE_LINE = BIG_C_LINES.length - 3;
export const COMPLETE_CHAR = "  total += widg".length;
