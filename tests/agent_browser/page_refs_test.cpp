// Element references, the rewriting of page errors, the secret-field rule and the pure element helpers.
#include <gtest/gtest.h>

#include "agent_browser/page_actions.h"
#include "agent_browser/page_commands.h"
#include "agent_browser/page_elements.h"

namespace zolt::agent_browser {
namespace {

// Surrounding whitespace, brackets (even doubled), "ref=", a single "e" and a plus sign are all
// optional around the number.
TEST(ParseRef, AcceptedFormsGiveTheNumber) {
  for (const std::string text :
       {"e42", "42", "ref=e42", "[ref=e42]", "[e42]", "e+42", "  [ref=e42] ", "\te42\n", "[[e42]]", "ref=42"}) {
    const auto number = parse_ref(text);
    ASSERT_TRUE(number) << text << ": " << number.error().text();
    EXPECT_EQ(*number, 42u) << text;
  }
  // This is 2^63 - 1, the largest number accepted; the refused forms below include the next one
  // up.
  EXPECT_EQ(*parse_ref("e9223372036854775807"), 9223372036854775807ull);
}

TEST(ParseRef, RefusedFormsQuoteTheTextAsGiven) {
  const std::string tail = " is not a ref: use one from the snapshot, like e42.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"e", "\"e\""},
      {"ref=", "\"ref=\""},
      {"e0", "\"e0\""},
      {"e-3", "\"e-3\""},
      {"button", "\"button\""},
      {"e9223372036854775808", "\"e9223372036854775808\""},
      {"ee4", "\"ee4\""},
      {"e 4", "\"e 4\""},
      {" say \"hi\"\\\t\n\r\x01", "\" say \\\"hi\\\"\\\\\\t\\n\\r\\u{1}\""},
  };
  for (const auto& [text, quoted] : cases) {
    const auto number = parse_ref(text);
    ASSERT_FALSE(number) << text;
    EXPECT_EQ(number.error().text(), quoted + tail);
  }
}

TEST(PageErrorText, TimeOutsBecomeOneSentenceAndOthersNameTheMethod) {
  // A time-out is replaced as a whole: neither the method nor its parameters are added to the
  // sentence.
  EXPECT_EQ(page_error_text("the window did not answer in time", "DOM.focus", "{}"), kPageTimedOut);
  // Pins the length only, so a rewording of the same length would still pass.
  EXPECT_EQ(kPageTimedOut.size(), 92u);
  EXPECT_EQ(page_error_text("'Foo.bar' wasn't found", "Foo.bar", R"({"a":1})"),
            R"('Foo.bar' wasn't found (DevTools Foo.bar {"a":1}))");
  // The script's place that WebKit puts before an exception is not the agent's business.
  EXPECT_EQ(page_error_text("user-script:9:439:119: Error: No node with given id found", "DOM.focus", "{}"),
            "No node with given id found (DevTools DOM.focus {})");
  // The script position is removed here too, but only a plain "Error: " prefix goes with it;
  // "TypeError: " stays because it tells what went wrong.
  EXPECT_EQ(page_error_text("user-script:1:2:3: TypeError: x is null", "DOM.focus", "{}"),
            "TypeError: x is null (DevTools DOM.focus {})");
  // Parameters are cut after 300 characters, never inside one.
  std::string long_params = "\"" + std::string(297, 'x') + "\xC3\xA9\xC3\xA9\"";
  // The limit counts characters, not bytes: the opening quote, 297 times "x" and two two-byte
  // letters make 300 characters in 302 bytes. The closing quote would be the 301st and is dropped.
  const auto text = page_error_text("No node with given id found", "DOM.focus", long_params);
  EXPECT_EQ(text, "No node with given id found (DevTools DOM.focus \"" + std::string(297, 'x') + "\xC3\xA9\xC3\xA9)");
}

TEST(RequirePane, WithoutAPaneTheAgentIsToldToOpenOne) {
  const auto none = require_pane(std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), kNoPaneYet);
  EXPECT_EQ(kNoPaneYet.size(), 60u);
  EXPECT_EQ(kPaneClosed.size(), 69u);
}

// The answer has to be an error and not a mark of 0, since page_errors_report takes 0 as a request
// for every line still held.
TEST(PageLogMark, APaneWithoutStatusHasClosed) {
  const auto mark = page_log_mark(nullptr, "no-such-pane");
  ASSERT_FALSE(mark);
  EXPECT_EQ(mark.error().text(), "The Browser pane's page closed.");
}

// The id and the description are the same for every case; the description matters because each
// refusal sentence starts with it.
ElementInfo field(std::string tag, std::map<std::string, std::string> attributes) {
  return ElementInfo{7, std::move(tag), "textbox \"Field\"", std::move(attributes)};
}

// Tag names, types and autocomplete values match in any letter case, and autocomplete is read as
// words separated by spaces, so "section-a cc-exp-year" is caught by its second word. A password
// type is judged first: the field that also asks for a one-time code gets the password sentence.
TEST(RefuseSecretField, PasswordPaymentAndOneTimeCodeFieldsAreRefused) {
  const std::string ask = "ask the user to type it in the Browser pane themselves.";
  const std::vector<std::pair<ElementInfo, std::string>> refused = {
      {field("INPUT", {{"type", "PASSWORD"}}),
       "textbox \"Field\" is a password field. Agents do not type passwords in ZOLTMIRVA: " + ask},
      {field("input", {{"type", "password"}, {"autocomplete", "one-time-code"}}),
       "textbox \"Field\" is a password field. Agents do not type passwords in ZOLTMIRVA: " + ask},
      {field("INPUT", {{"autocomplete", "username  current-password"}}),
       "textbox \"Field\" asks for a password. Agents do not type passwords in ZOLTMIRVA: " + ask},
      {field("TEXTAREA", {{"autocomplete", "new-password"}}),
       "textbox \"Field\" asks for a password. Agents do not type passwords in ZOLTMIRVA: " + ask},
      {field("INPUT", {{"autocomplete", "CC-NUMBER"}}),
       "textbox \"Field\" asks for payment details. Agents do not type those in ZOLTMIRVA: " + ask},
      {field("INPUT", {{"autocomplete", "section-a cc-exp-year"}}),
       "textbox \"Field\" asks for payment details. Agents do not type those in ZOLTMIRVA: " + ask},
      {field("INPUT", {{"autocomplete", "one-time-code"}}),
       "textbox \"Field\" asks for a one-time code. Agents do not type those in ZOLTMIRVA: " + ask},
  };
  for (const auto& [element, text] : refused) {
    const auto refusal = refuse_secret_field(element);
    ASSERT_TRUE(refusal) << text;
    EXPECT_EQ(*refusal, text);
  }
  // These must stay typable. The type only counts on an input, so a DIV with type "password"
  // passes, and the name on a card is not treated as a payment detail.
  for (const auto& element : {field("INPUT", {{"autocomplete", "email"}}), field("INPUT", {{"type", "text"}}),
                              field("DIV", {{"type", "password"}}), field("INPUT", {{"autocomplete", "cc-name"}})}) {
    EXPECT_FALSE(refuse_secret_field(element)) << element.tag_name;
  }
}

TEST(ElementHelpers, QuadsAreasMouseParamsColoursAndQuotes) {
  // Entries that are not numbers are dropped before counting, so nine entries with one string give
  // a valid quad. Exactly eight numbers must remain; seven or nine give no result, nor does an
  // object.
  EXPECT_EQ(*quad_points(Json::parse(R"([0,1,2,"x",3,4,5,6,7.5])")), (Quad{0, 1, 2, 3, 4, 5, 6, 7.5}));
  EXPECT_FALSE(quad_points(Json::parse("[1,2,3,4,5,6,7]")));
  EXPECT_FALSE(quad_points(Json::parse("[1,2,3,4,5,6,7,8,9]")));
  EXPECT_FALSE(quad_points(Json::parse(R"({"a":1})")));
  EXPECT_DOUBLE_EQ(quad_area({0, 0, 1, 0, 1, 1, 0, 1}), 1);
  // The same unit square walked the other way round: the area must not turn negative with the
  // direction of the corners.
  EXPECT_DOUBLE_EQ(quad_area({0, 0, 0, 1, 1, 1, 1, 0}), 1);
  // All four points lie on one line, so the area is 0.
  EXPECT_DOUBLE_EQ(quad_area({0, 0, 1, 1, 2, 2, 3, 3}), 0);
  // The box is 100 wide and 40 high, which gives 4000.
  EXPECT_DOUBLE_EQ(quad_area({20, 30, 120, 30, 120, 70, 20, 70}), 4000);

  EXPECT_EQ(mouse_event_params("mouseMoved", "none", 0, 1.5, 2),
            Json::parse(R"({"type":"mouseMoved","x":1.5,"y":2.0,"button":"none","buttons":0,"clickCount":0,"pointerType":"mouse"})"));
  // A press and its release both carry a click count of 1, although no button is held any more at
  // the release; a plain move carries 0.
  EXPECT_EQ(mouse_event_params("mousePressed", "left", 1, 3, 4)["clickCount"], 1);
  EXPECT_EQ(mouse_event_params("mouseReleased", "left", 0, 3, 4)["clickCount"], 1);
  // JSON has no NaN, so such a coordinate is expected as null.
  EXPECT_TRUE(mouse_event_params("mouseMoved", "none", 0, std::nan(""), 4)["x"].is_null());
  EXPECT_EQ(highlight_color(0.9), Json::parse(R"({"r":47,"g":128,"b":237,"a":0.9})"));
  // Values that are not strings are left out, and quotes inside a string are not escaped, unlike
  // in the outline lines.
  EXPECT_EQ(quote_strings(Json::parse(R"(["a",3,"b \"c\""])")),
            (std::vector<std::string>{"\"a\"", "\"b \"c\"\""}));
}

TEST(DescribeElement, RoleAndNameOrTheDomNameFallback) {
  // The tree is optional because the last case passes nullopt for a page that gave no answer.
  const auto tree = [](const char* nodes) { return std::optional<Json>(Json::parse(nodes)); };
  EXPECT_EQ(describe_from_partial_tree(
                tree(R"({"nodes":[{"backendDOMNodeId":4,"role":{"value":"button"},"name":{"value":"  Save \n  changes "}}]})"),
                4, "BUTTON"),
            "button \"Save changes\"");
  EXPECT_EQ(describe_from_partial_tree(
                tree(R"({"nodes":[{"backendDOMNodeId":4,"role":{"value":"StaticText"},"name":{"value":"HELLO"}}]})"), 4,
                "#text"),
            "text \"HELLO\"");
  // With an empty name the role is followed by the ref number instead of a quoted name.
  EXPECT_EQ(describe_from_partial_tree(
                tree(R"({"nodes":[{"backendDOMNodeId":42,"role":{"value":"link"},"name":{"value":""}}]})"), 42, "A"),
            "link e42");
  // A node without a role is called "element" but keeps its name.
  EXPECT_EQ(describe_from_partial_tree(tree(R"({"nodes":[{"backendDOMNodeId":42,"name":{"value":"x"}}]})"), 42, "A"),
            "element \"x\"");
  Json hundred = Json::parse(R"({"nodes":[{"backendDOMNodeId":1,"role":{"value":"link"}}]})");
  hundred["nodes"][0]["name"]["value"] = std::string(100, 'n');
  // Names are cut to 80 characters with no ellipsis, unlike outline texts, which are cut at 200
  // and get one.
  EXPECT_EQ(describe_from_partial_tree(hundred, 1, "A"), "link \"" + std::string(80, 'n') + "\"");
  // An ignored node, another id, or no answer: the DOM node name.
  EXPECT_EQ(describe_from_partial_tree(
                tree(R"({"nodes":[{"backendDOMNodeId":57,"ignored":true,"role":{"value":"generic"},"name":{"value":"x"}}]})"),
                57, "DIV"),
            "div e57");
  // The id here is the string "57", which does not match the number 57, so the button role is
  // ignored and the DOM name "#text" is used as "text".
  EXPECT_EQ(describe_from_partial_tree(tree(R"({"nodes":[{"backendDOMNodeId":"57","role":{"value":"button"}}]})"), 57,
                                       "#text"),
            "text e57");
  // An empty DOM name is not replaced by anything, so the space before the ref number is left at
  // the front.
  EXPECT_EQ(describe_from_partial_tree(std::nullopt, 57, ""), " e57");
}

}  // namespace
}  // namespace zolt::agent_browser
