// The outline builder over small accessibility trees: which nodes become lines, their markers, values
// and link addresses, texts, depths, the option lists and the level limit.
#include <gtest/gtest.h>

#include "agent_browser/page_outline.h"

namespace zolt::agent_browser {
namespace {

// A node in the page script's form; children by id.
Json ax(int id, std::string role, std::string name, std::vector<int> children = {}, Json extra = Json::object()) {
  // One int serves as the string nodeId used for lookups and as the numeric backendDOMNodeId, so a
  // node made with ax(3, ...) is the one the expected lines call ref=e3.
  Json node = {{"nodeId", std::to_string(id)},
               {"role", {{"value", role}}},
               {"name", {{"value", name}}},
               {"childIds", Json::array()},
               {"backendDOMNodeId", id}};
  // Children are stored as ids only, so a test can name a child that has no node, as the 99
  // further down does.
  for (const int child : children) node["childIds"].push_back(std::to_string(child));
  // Extra keys go in last and replace whole top-level keys. Two sets of properties would not be
  // merged, so a node that needs both a value and properties gets them in one object.
  for (const auto& [key, value] : extra.items()) node[key] = value;
  return node;
}

// Each value is wrapped the way the tree has it: {"level", 1} becomes {"name": "level", "value":
// {"value": 1}}. The result is an object with the single key "properties", so it can be passed to
// ax as its extra argument. Order and duplicate names are kept.
Json props(std::initializer_list<std::pair<const char*, Json>> items) {
  Json list = Json::array();
  for (const auto& [name, value] : items) list.push_back({{"name", name}, {"value", {{"value", value}}}});
  return Json{{"properties", list}};
}

// The entries as "depth|line" ("depth|text:..." or "depth|text@N:..." for texts).
std::vector<std::string> outline(const Json& nodes, const std::string& page_url = "https://shop.example/start") {
  OutlineContext context{page_url, {}};
  // The map holds pointers into the caller's array, which must stay unchanged until the walk ends.
  // Since children are found by id, nodes may stand in the array in any order after the first.
  for (const Json& node : nodes) context.nodes_by_id[value_text(node["nodeId"])] = &node;
  std::vector<OutlineEntry> entries;
  // The walk begins at nodes[0], so the root has to come first. It gives no line itself, and its
  // children are printed at depth 0.
  outline_walk(context, nodes[0], 0, entries);
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    if (const auto* text = std::get_if<OutlineText>(&entry)) {
      out.push_back(std::to_string(text->depth) + "|text:" + text->text);
    } else if (const auto* element_text = std::get_if<OutlineElementText>(&entry)) {
      out.push_back(std::to_string(element_text->depth) + "|text@" + std::to_string(element_text->number) + ":" +
                    element_text->text);
    } else {
      const auto& line = std::get<OutlineLine>(entry);
      out.push_back(std::to_string(line.depth) + "|" + line.line);
    }
  }
  return out;
}

using Lines = std::vector<std::string>;

// The heading's own text is not repeated as an entry, because the heading line already carries it.
// The paragraph gets no line, but its text is passed on with collapsed spaces and the number of
// the text node, 6, not that of the paragraph, 5.
TEST(Outline, HeadingLineAndParagraphTextPassedOn) {
  const Json nodes = Json::array({ax(1, "RootWebArea", "Title", {3, 5}), ax(3, "heading", "WELCOME", {4}, props({{"level", 1}})),
                                  ax(4, "StaticText", "WELCOME"), ax(5, "paragraph", "", {6}, {{"ignored", false}}),
                                  ax(6, "StaticText", "  HELLO\n there ")});
  EXPECT_EQ(outline(nodes), (Lines{"0|- heading \"WELCOME\" [ref=e3] [level=1]", "0|text@6:HELLO there"}));
}

TEST(Outline, ListsNestAndLeafItemsReadTheirText) {
  const Json nodes = Json::array({ax(1, "RootWebArea", "", {2}), ax(2, "list", "", {3, 5, 8}), ax(3, "listitem", "", {4}),
                                  ax(4, "link", "One", {}, props({{"url", "https://shop.example/one"}})),
                                  ax(5, "listitem", "", {6}),
                                  ax(6, "link", "Two", {}, props({{"url", "https://other.example/two"}})),
                                  ax(8, "listitem", "", {9, 10}), ax(9, "StaticText", "just"),
                                  ax(10, "StaticText", "text")});
  EXPECT_EQ(outline(nodes), (Lines{"0|- list [ref=e2]", "1|- listitem [ref=e3]", "2|- link \"One\" [ref=e4] -> /one",
                                   "1|- listitem [ref=e5]",
                                   "2|- link \"Two\" [ref=e6] -> https://other.example/two",
                                   "1|- listitem \"just text\" [ref=e8]"}));
}

// The two texts are joined with one space to form the missing name and then give no entries of
// their own.
TEST(Outline, NamelessButtonReadsItsTexts) {
  const Json nodes = Json::array({ax(1, "RootWebArea", "", {2}), ax(2, "button", "", {3, 4}), ax(3, "StaticText", "SAVE"),
                                  ax(4, "StaticText", "ALL")});
  EXPECT_EQ(outline(nodes), (Lines{"0|- button \"SAVE ALL\" [ref=e2]"}));
}

TEST(Outline, ComboboxListsItsOptionsOnASecondLine) {
  const Json nodes = Json::array(
      {ax(1, "RootWebArea", "", {2, 5}),
       ax(2, "combobox", "COUNTRY", {3, 4}, Json{{"properties", props({{"expanded", false}})["properties"]}, {"value", {{"value", "BELGIUM"}}}}),
       ax(3, "option", "AUSTRIA", {}, props({{"selected", false}})), ax(4, "option", "BELGIUM", {}, props({{"selected", true}})),
       ax(5, "DisclosureTriangle", "More", {}, props({{"expanded", false}}))});
  // The options belong to the combobox's own entry, after a line break inside the string, so two
  // entries are expected and not three. A closed combobox carries no [collapsed] marker, though
  // the triangle with the same property does.
  EXPECT_EQ(outline(nodes), (Lines{"0|- combobox \"COUNTRY\" [ref=e2] value=\"BELGIUM\"\n options: \"AUSTRIA\", \"BELGIUM\" (selected)",
                                   "0|- DisclosureTriangle \"More\" [ref=e5] [collapsed]"}));
}

// Unlike the options of a combobox, these become lines of their own, one level deeper, and the
// selected state is dropped from them.
TEST(Outline, OptionsOfAListboxNeverSaySelected) {
  const Json nodes = Json::array({ax(1, "RootWebArea", "", {2}), ax(2, "listbox", "Sizes", {3}),
                                  ax(3, "option", "Large", {}, props({{"selected", true}}))});
  EXPECT_EQ(outline(nodes), (Lines{"0|- listbox \"Sizes\" [ref=e2]", "1|- option \"Large\" [ref=e3]"}));
}

// States may arrive as booleans or as the strings "true" and "false", and both must be understood.
// Any invalid value other than "false" counts, here "spelling". The Email box shows no value
// because it equals the name, and an unchecked switch says so instead of leaving the marker out.
TEST(Outline, MarkersValuesAndQuotes) {
  const Json nodes = Json::array(
      {ax(1, "RootWebArea", "", {2, 3, 4, 5, 6, 7}),
       ax(2, "checkbox", "Agree", {}, props({{"checked", "true"}, {"required", true}, {"focused", "true"}})),
       ax(3, "checkbox", "Half", {}, props({{"checked", "mixed"}, {"disabled", true}, {"invalid", "spelling"}})),
       ax(4, "button", "Menu", {}, props({{"pressed", "true"}, {"expanded", true}, {"selected", true}})),
       ax(5, "textbox", "Email", {}, Json{{"value", {{"value", "Email"}}}, {"properties", props({{"readonly", true}, {"invalid", "false"}})["properties"]}}),
       ax(6, "textbox", "Say \"hi\" \\ now", {}, Json{{"value", {{"value", " a\n b "}}}}),
       ax(7, "switch", "Dark", {}, props({{"checked", "false"}}))});
  EXPECT_EQ(outline(nodes), (Lines{"0|- checkbox \"Agree\" [ref=e2] [checked] [required] [focused]",
                                   "0|- checkbox \"Half\" [ref=e3] [mixed] [disabled] [invalid]",
                                   "0|- button \"Menu\" [ref=e4] [pressed] [expanded] [selected]",
                                   "0|- textbox \"Email\" [ref=e5] [readonly]",
                                   "0|- textbox \"Say \\\"hi\\\" \\\\ now\" [ref=e6] value=\"a b\"",
                                   "0|- switch \"Dark\" [ref=e7] [unchecked]"}));
}

// Cutting the origin off this address would leave nothing to show, so it stays whole. An empty
// address gives no arrow at all.
TEST(Outline, LinkToThePageOriginKeepsTheFullAddress) {
  const Json nodes = Json::array({ax(1, "RootWebArea", "", {2, 3}),
                                  ax(2, "link", "Home", {}, props({{"url", "https://shop.example"}})),
                                  ax(3, "link", "Nowhere", {}, props({{"url", ""}}))});
  EXPECT_EQ(outline(nodes), (Lines{"0|- link \"Home\" [ref=e2] -> https://shop.example", "0|- link \"Nowhere\" [ref=e3]"}));
}

// The ignored node gives no line and adds no depth, so its button is printed at 0; its child 99
// has no node and is skipped. The iframe's child does have a node, yet it must not appear.
TEST(Outline, PassThroughNodesIframesAndMissingChildren) {
  const Json nodes = Json::array({ax(1, "RootWebArea", "", {2, 6}), ax(2, "generic", "", {3, 99}, {{"ignored", true}}),
                                  ax(3, "button", "Inside", {}), ax(6, "Iframe", "Ads", {7}), ax(7, "button", "Framed")});
  EXPECT_EQ(outline(nodes), (Lines{"0|- button \"Inside\" [ref=e3]", "0|- iframe \"Ads\" [ref=e6] (its page is not read)"}));
}

TEST(Outline, LongTextsAreCutAndTextNodesWithoutIdHaveNone) {
  Json text = ax(2, "StaticText", std::string(250, 'w'));
  // Without a DOM id the text comes out as a plain OutlineText, which is why the expected entry
  // has no "@" number.
  text.erase("backendDOMNodeId");
  const Json nodes = Json::array({ax(1, "RootWebArea", "", {2}), text});
  EXPECT_EQ(outline(nodes), (Lines{"0|text:" + std::string(200, 'w') + "\u2026"}));
  // Spaces are collapsed before the length is measured: 199 letters, one space and "b" make 201
  // characters, so the cut after 200 keeps the space and drops the "b".
  EXPECT_EQ(collapse_text(std::string(199, 'a') + "  b"), std::string(199, 'a') + " \u2026");
  // Trailing spaces are gone before the count, so exactly 200 characters remain and no ellipsis is
  // added.
  EXPECT_EQ(collapse_text(std::string(200, 'a') + "  "), std::string(200, 'a'));
  EXPECT_EQ(collapse_text("\u00a0 x\u2003y\t"), "x y");
}

TEST(Outline, NothingFourHundredLevelsDown) {
  Json nodes = Json::array({ax(1, "RootWebArea", "", {2})});
  // A chain of passing nodes: the button at level 400 is never reached; one at level 399 is.
  for (int id = 2; id <= 400; ++id) nodes.push_back(ax(id, "generic", "", {id + 1}, {{"ignored", true}}));
  // Node N sits at level N - 1 in this chain, which puts 401 at level 400.
  nodes.push_back(ax(401, "button", "Deep"));
  EXPECT_EQ(outline(nodes), Lines{});
  nodes[398]["childIds"] = Json::array({"401"});  // node 399 sits at level 398: the button comes at 399
  // The level that is limited is not the depth that is printed: passing nodes raise the first
  // only, so the button still shows depth 0.
  EXPECT_EQ(outline(nodes), (Lines{"0|- button \"Deep\" [ref=e401]"}));
}

// The count is compared with 60 before a nested group is entered, not at each option. The flat
// list therefore gives all 100, while the groups are entered at 0, 25 and 50 and the fourth is
// refused at 75.
TEST(Outline, OptionGatheringStopsAtSixtyInNestedGroupsButNotInOneList) {
  Json nodes = Json::array({ax(1, "RootWebArea", "", {2, 300})});
  Json flat = ax(2, "combobox", "Flat");
  for (int i = 0; i < 100; ++i) {
    flat["childIds"].push_back(std::to_string(10 + i));
    nodes.push_back(ax(10 + i, "option", "o" + std::to_string(i)));
  }
  nodes.push_back(flat);
  Json grouped = ax(300, "combobox", "Grouped");
  for (int g = 0; g < 4; ++g) {
    const int group = 400 + g * 100;
    grouped["childIds"].push_back(std::to_string(group));
    Json group_node = ax(group, "group", "", {}, {{"ignored", true}});
    for (int i = 1; i <= 25; ++i) {
      group_node["childIds"].push_back(std::to_string(group + i));
      nodes.push_back(ax(group + i, "option", "g" + std::to_string(group + i)));
    }
    // The group is pushed only after its children are filled in, because push_back stores a copy
    // and later changes to group_node would not reach the array.
    nodes.push_back(group_node);
  }
  nodes.push_back(grouped);
  const auto lines = outline(nodes);
  ASSERT_EQ(lines.size(), 2u);
  // Counts the opening quotes of option names, which start with a small "o" or "g". The names
  // "Flat" and "Grouped" start with capitals so that they are not counted.
  const auto count = [](const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = line.find("\"o"); at != std::string::npos; at = line.find("\"o", at + 1)) ++n;
    for (std::size_t at = line.find("\"g"); at != std::string::npos; at = line.find("\"g", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(lines[0]), 100u);
  EXPECT_EQ(count(lines[1]), 75u);  // three groups of 25 were taken before 60 held
}

TEST(Outline, HelpersReadPropertiesIdsAndOrigins) {
  const Json node = props({{"level", 2}, {"level", 3}});
  // With two properties of the same name the first one wins.
  EXPECT_EQ(*ax_property(node, "level"), 2);
  EXPECT_FALSE(ax_property(node, "checked"));
  // A property that is present without a value reads as JSON null, which stays distinct from an
  // absent property, which gives no result.
  EXPECT_TRUE(ax_property(Json::parse(R"({"properties":[{"name":"x"}]})"), "x")->is_null());
  // Strings come back without quotes, so an id given as 17 or as "17" yields the same lookup key.
  EXPECT_EQ(value_text(Json(17)), "17");
  EXPECT_EQ(value_text(Json(true)), "true");
  EXPECT_EQ(value_text(Json("17")), "17");
  EXPECT_EQ(*url_origin("http://a.example:8080/x/y?z"), "http://a.example:8080");
  EXPECT_EQ(*url_origin("http://a.example"), "http://a.example");
  // An address without a host part has no origin, so the result is empty and not a shortened
  // address.
  EXPECT_FALSE(url_origin("mailto:x@example.com"));
}

}  // namespace
}  // namespace zolt::agent_browser
