// Reading a page as an outline: the start node, joining text runs, indentation, colons and the limits,
// from accessibility trees shaped like the pane's page script answers them.
#include "agent_browser/reading_outline.h"

#include <gtest/gtest.h>

#include <string>

#include "agent_browser/reading_outline.h"

namespace zolt::agent_browser {
namespace {

// Builds one accessibility node. Ids are given as numbers but stored as decimal strings, and a
// node points to its children by those strings, so the tree is a flat list. The backend id is a
// second, separate number, and the key is left out when none is given. References in the outline
// come from the backend id, not from the node id.
Json node(int id, std::string role, std::string name, std::vector<int> children, std::optional<int> backend = {}) {
  Json n{{"nodeId", std::to_string(id)},
         {"role", {{"type", "role"}, {"value", role}}},
         {"name", {{"type", "computedString"}, {"value", name}}},
         {"properties", Json::array()},
         {"childIds", Json::array()},
         {"ignored", false}};
  for (int child : children) n["childIds"].push_back(std::to_string(child));
  if (backend) n["backendDOMNodeId"] = *backend;
  return n;
}

// A small form page: a heading, a text, a link and a button inside a form.
Json form_page() {
  // The stray spaces in the name are deliberate: the title is expected back as "Fixture Form",
  // trimmed and with inner runs of spaces reduced to one.
  Json root = node(1, "RootWebArea", "  Fixture   Form ", {2, 3, 4}, 1);
  root["properties"] = Json::array({{{"name", "url"}, {"value", {{"type", "string"}, {"value", "http://x.test/form"}}}}});
  // Nodes 5 and 6 hang under the form, node 4, through its child ids; their place in the array
  // says nothing about nesting.
  return Json{{"nodes", Json::array({root, node(2, "heading", "Sign in", {}, 5), node(3, "StaticText", "Welcome back", {}, 6),
                                     node(4, "form", "", {5, 6}, 7), node(5, "link", "Help", {}, 8),
                                     node(6, "button", "Send", {}, 9)})}};
}

TEST(ReadingOutline, WholePageHasTitleAddressAndRefs) {
  // No start element means the whole page. The last two arguments are the limits on lines and on
  // bytes, both far above what this page needs.
  const auto outline = outline_from_tree(form_page(), std::nullopt, 100, 10000);
  ASSERT_TRUE(outline) << outline.error();
  EXPECT_EQ(outline->title, "Fixture Form");
  EXPECT_EQ(outline->url, "http://x.test/form");
  EXPECT_NE(outline->text.find("[ref=e5]"), std::string::npos) << outline->text;
  // Node ids here run only from 1 to 6, so e9 can come only from the button's backend id. The e5
  // above would not settle that alone, because node 5 is the link.
  EXPECT_NE(outline->text.find("[ref=e9]"), std::string::npos) << outline->text;
  EXPECT_NE(outline->text.find("Welcome back"), std::string::npos) << outline->text;
  EXPECT_EQ(outline->lines_left_out, 0u);
}

TEST(ReadingOutline, OnePartOrAnElementThatIsGone) {
  // The start element is also given by backend id: 9 is the button, whose node id is 6.
  const auto part = outline_from_tree(form_page(), 9, 100, 10000);
  ASSERT_TRUE(part) << part.error();
  EXPECT_NE(part->text.find("Send"), std::string::npos);
  EXPECT_EQ(part->text.find("Sign in"), std::string::npos) << "only the element's own part";
  // No node carries backend id 77. That is an error and not an empty outline, and its text names
  // the reference in the same e77 form that the outline uses.
  const auto gone = outline_from_tree(form_page(), 77, 100, 10000);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "No element e77 is on the page now (it changed): take a new snapshot.");
}

TEST(ReadingOutline, EmptyTreesReadAsNothing) {
  // Three shapes without nodes: no "nodes" key, a value that is not an array, and an empty array.
  // Each succeeds with a placeholder text.
  for (const Json& tree : {Json::object(), Json{{"nodes", 5}}, Json{{"nodes", Json::array()}}}) {
    const auto outline = outline_from_tree(tree, std::nullopt, 100, 10000);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->text, "(the page shows nothing to read)\n");
    EXPECT_EQ(outline->title, "");
    // The placeholder is not counted as a line, neither shown nor left out.
    EXPECT_EQ(outline->lines_shown + outline->lines_left_out, 0u);
  }
}

TEST(ReadingOutline, FirstNodeServesAsRootWithoutTheRootRole) {
  // Neither node has the RootWebArea role, so the first one in the array is the start and its name
  // becomes the title.
  Json tree{{"nodes", Json::array({node(1, "main", "Main Title", {2}, 1), node(2, "button", "Go", {}, 2)})}};
  const auto outline = outline_from_tree(tree, std::nullopt, 100, 10000);
  ASSERT_TRUE(outline);
  EXPECT_EQ(outline->title, "Main Title");
}

TEST(ReadingOutline, TextRunsJoinAtOneDepthWhileShort) {
  const std::string a(300, 'a');
  const std::string b(150, 'b');
  // Six entries become five. The first has 300 characters and still accepts the second, giving 300
  // + 1 + 150 = 451. The length is thus checked on the kept text before joining, not on the
  // result, and "c" then finds it too long.
  const std::vector<OutlineEntry> entries{OutlineText{a, 3}, OutlineElementText{12, b, 3}, OutlineText{"c", 3},
                                          OutlineText{"d", 2}, OutlineLine{"- button \"x\"", 2}, OutlineText{"e", 2}};
  const auto kept = join_text_runs(entries);
  ASSERT_EQ(kept.size(), 5u);
  // std::get throws if the entry holds another kind, so this also checks that the joined entry
  // stayed plain text and did not take over element 12.
  EXPECT_EQ(std::get<OutlineText>(kept[0]).text, a + " " + b) << "the kept entry keeps its own kind";
  EXPECT_EQ(std::get<OutlineText>(kept[1]).text, "c") << "past 399 characters nothing more is joined";
  EXPECT_EQ(std::get<OutlineText>(kept[2]).text, "d") << "another depth";
  // "d" and "e" share depth 2 and are short, but the button line at index 3 separates them, and
  // only neighbours are joined.
  EXPECT_EQ(std::get<OutlineText>(kept[4]).text, "e") << "an element line between";
}

TEST(ReadingOutline, LinesAreIndentedCappedAndEndInAColonBeforeDeeperOnes) {
  // Each depth adds two spaces, so depth 2 gives 4 and depth 3 gives 6. Depth 57 would give 114,
  // but the indentation stops at 80. The list and the button get a colon because the entry after
  // each is deeper; the item does not, as depth 2 follows its depth 3.
  const std::vector<OutlineEntry> entries{OutlineLine{"- list", 2}, OutlineElementText{4, "item  one", 3},
                                          OutlineLine{"- button \"b\"", 2}, OutlineText{"deep", 57}};
  const PageOutline outline = write_outline(entries, 100, 10000);
  const std::string expected = std::string(4, ' ') + "- list:\n" + std::string(6, ' ') + "- text: item one [ref=e4]\n" +
                               std::string(4, ' ') + "- button \"b\":\n" + std::string(80, ' ') + "- text: deep\n";
  EXPECT_EQ(outline.text, expected);
  EXPECT_EQ(outline.lines_shown, 4u);
}

TEST(ReadingOutline, LimitsOnLinesAndBytesStopWriting) {
  std::vector<OutlineEntry> many;
  for (int i = 0; i < 1000; ++i) many.push_back(OutlineLine{"- button \"" + std::to_string(i) + "\"", 0});
  // The byte limit is set far out of reach so that only the line limit acts: 600 of 1000 entries
  // are written and 400 are counted as left out.
  const PageOutline by_lines = write_outline(many, 600, 1000000);
  EXPECT_EQ(by_lines.lines_shown, 600u);
  EXPECT_EQ(by_lines.lines_left_out, 400u);

  // "- text: čč" is 12 bytes and a line break: three such lines need 39 bytes.
  const std::vector<OutlineEntry> wide{OutlineText{"čč", 0}, OutlineLine{"- x", 0}, OutlineText{"čč", 0},
                                       OutlineText{"čč", 1}, OutlineText{"z", 0}};
  // The first line takes 13 bytes with its line break and "- x" takes 4, which makes 17 of 18. The
  // next needs 13 more, so it and the two entries after it are the three left out.
  const PageOutline by_bytes = write_outline(wide, 100, 18);
  EXPECT_EQ(by_bytes.text, "- text: čč\n- x\n") << "a line that does not fit stops the writing";
  EXPECT_EQ(by_bytes.lines_left_out, 3u);
}

TEST(ReadingAnswer, TextHasSentenceHeaderLogOutlineAndWhatIsLeftOut) {
  // The title stays empty, which the answer shows as "(no title)".
  PageOutline outline;
  outline.text = "- button \"Send\" [ref=e9]\n";
  outline.url = "http://x.test/";
  outline.lines_left_out = 400;
  // The log text already ends in a line break and the answer adds another, so a blank line
  // separates it from the outline. The closing line appears here because lines_left_out is not
  // zero.
  EXPECT_EQ(page_answer_text("Clicked button \"Send\".", outline, "The page reported since then:\n- oops\n"),
            "Clicked button \"Send\".\nPage: (no title) (http://x.test/)\nThe page reported since then:\n- oops\n\n"
            "- button \"Send\" [ref=e9]\n"
            "\u2026 400 more lines are left out: read a part with browser_snapshot and its ref.\n");
}

}  // namespace
}  // namespace zolt::agent_browser
