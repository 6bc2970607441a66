/*
 * Checks the list of tool definitions offered to agents, as data and without a browser. One test
 * walks the list for rules shared by the definitions, another compares chosen schemas letter by
 * letter, and the rest cover name matching and the instruction text. Several checks pick tools by
 * position, so reordering the list breaks them even if no definition changes.
 */
#include "agent_browser/tool_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace zolt::agent_browser {
namespace {

TEST(ToolCatalogueTest, EveryDefinitionHasTheSameShape) {
  const SortedJson tools = browser_tool_list();
  // Fatal on purpose: the fixed positions used below need the full list.
  ASSERT_EQ(tools.size(), 12u);
  for (const auto& tool : tools) {
    const std::string name = tool["name"];
    EXPECT_EQ(tool.size(), 5u) << name;
    EXPECT_EQ(tool["annotations"]["title"], tool["title"]) << name;
    EXPECT_EQ(tool["annotations"]["destructiveHint"], false) << name;
    EXPECT_EQ(tool["annotations"]["openWorldHint"], true) << name;
    // The hint must agree with the function that classifies tools by name, so the two cannot drift
    // apart.
    EXPECT_EQ(tool["annotations"]["readOnlyHint"], is_read_only_browser_tool(name)) << name;
    const auto& schema = tool["inputSchema"];
    EXPECT_EQ(schema["additionalProperties"], false) << name;
    EXPECT_EQ(schema["type"], "object") << name;
    // Every required name is one of the properties.
    for (const auto& required : schema["required"]) EXPECT_TRUE(schema["properties"].contains(required)) << name;
  }
  EXPECT_EQ(tools[10]["name"], "browser_screenshot");
  // A tool without parameters still writes both parts, as an empty object and an empty list, not
  // as null.
  EXPECT_EQ(tools[10]["inputSchema"]["properties"], SortedJson::object());
  EXPECT_EQ(tools[10]["inputSchema"]["required"], SortedJson::array());
}

TEST(ToolCatalogueTest, SchemasAreWrittenExactly) {
  const SortedJson tools = browser_tool_list();
  // Compares the dumped text, so key order counts too: the keys stand in alphabetical order.
  EXPECT_EQ(
      tools[5]["inputSchema"].dump(),
      R"({"additionalProperties":false,"properties":{"ref":{"description":"The ref of the element of the list, )"
      R"(from the latest snapshot (like e42).","type":"string"},"values":{"items":{"type":"string"},"minItems":1,)"
      R"("type":"array"}},"required":["ref","values"],"type":"object"})");
  EXPECT_EQ(tools[8]["inputSchema"]["properties"]["screens"].dump(), R"({"maximum":10,"minimum":0.1,"type":"number"})");
  EXPECT_EQ(tools[1]["inputSchema"]["properties"]["action"].dump(),
            R"({"enum":["back","forward","reload"],"type":"string"})");
  EXPECT_EQ(tools[4]["inputSchema"]["required"].dump(), R"(["ref","text"])");
}

TEST(ToolCatalogueTest, NamesMatchExactly) {
  // Neither case nor surrounding spaces are forgiven.
  const std::vector<std::pair<std::string, bool>> cases = {{"browser_click", true},
                                                           {"browser_console", true},
                                                           {"Browser_click", false},
                                                           {"browser_click ", false},
                                                           {"", false},
                                                           {"click", false}};
  for (const auto& [name, known] : cases) EXPECT_EQ(is_browser_tool(name), known) << "'" << name << "'";
}

TEST(ToolCatalogueTest, InstructionsAreOneParagraphOfTheStatedLength) {
  // The size is in bytes, so an edit that changes the text's length must change this number as
  // well.
  EXPECT_EQ(kBrowserToolInstructions.size(), 589u);
  EXPECT_EQ(kBrowserToolInstructions.find('\n'), std::string_view::npos);
}

}  // namespace
}  // namespace zolt::agent_browser
