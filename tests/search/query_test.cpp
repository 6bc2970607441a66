// The search query's reader and the pattern built from it.
#include <gtest/gtest.h>

#include "search/match_lines.h"
#include "search/search_query.h"

namespace zolt::search {
namespace {

// Covers the way from JSON to a search query and from the query to the lines it finds. The first
// tests read queries in object and array form and check defaults and exact refusal messages. The
// later ones build a pattern from a query and run it through match_lines, so the matching rules
// are checked by positions found and not by the expression built. Both steps return a value or an
// error, which has to be checked before the value is used.
TEST(SearchQueryTest, ObjectWithOnlyPatternTakesDefaults) {
  const auto query = SearchQuery::from_json_value(Json{{"pattern", "x"}, {"unknown", 1}});
  ASSERT_TRUE(query.has_value()) << query.error();
  EXPECT_EQ(query->pattern, "x");
  EXPECT_FALSE(query->is_regex);
  EXPECT_FALSE(query->case_sensitive);
  EXPECT_FALSE(query->whole_word);
  EXPECT_TRUE(query->include.empty());
  EXPECT_TRUE(query->exclude.empty());
  EXPECT_EQ(query->max_results, 5000u);
}

// The order is pattern, regex, case, whole word, include, exclude, maximum. Trailing fields may be
// missing and then take their defaults, but an explicit maximum of 0 is kept as 0.
TEST(SearchQueryTest, ArrayFormReadsFieldsInOrder) {
  const auto query = SearchQuery::from_json_value(Json::parse(R"(["p", true, true, false, ["*.rs"], [], 0])"));
  ASSERT_TRUE(query.has_value()) << query.error();
  EXPECT_TRUE(query->is_regex);
  EXPECT_TRUE(query->case_sensitive);
  EXPECT_EQ(query->include, std::vector<std::string>{"*.rs"});
  EXPECT_EQ(query->max_results, 0u);
  const auto short_form = SearchQuery::from_json_value(Json::parse(R"(["p", true])"));
  ASSERT_TRUE(short_form.has_value());
  EXPECT_EQ(short_form->max_results, 5000u);
}

TEST(SearchQueryTest, RefusalsCarryTheReadersMessage) {
  // The messages are compared whole, so their wording is part of the contract. A null is refused
  // where a missing field would take its default, and -1 is a wrong value while 2.5 is a wrong
  // type.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"isRegex": true})", "missing field `pattern`"},
      {R"([])", "invalid length 0, expected struct SearchQuery with 7 elements"},
      {R"(["a", false, false, false, [], [], 1, 2])", "invalid length 8, expected fewer elements in array"},
      {R"("text")", "invalid type: string \"text\", expected struct SearchQuery"},
      {R"(null)", "invalid type: null, expected struct SearchQuery"},
      {R"({"pattern": "a", "maxResults": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"pattern": "a", "maxResults": 2.5})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"pattern": "a", "include": null})", "invalid type: null, expected a sequence"},
      {R"({"pattern": "a", "include": ["x", 1]})", "invalid type: integer `1`, expected a string"},
      {R"({"pattern": "a", "wholeWord": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"pattern": null})", "invalid type: null, expected a string"},
  };
  for (const auto& [json, message] : cases) {
    const auto query = SearchQuery::from_json_value(Json::parse(json));
    ASSERT_FALSE(query.has_value()) << json;
    EXPECT_EQ(query.error(), message) << json;
  }
}

// A pattern can fail for being empty or for not compiling. The second error carries the regex
// engine's own message after a fixed prefix, and only the start of it is compared.
TEST(BuildSearchRegexTest, EmptyPatternAndBadRegexAreRefused) {
  auto empty = build_search_regex(SearchQuery{.pattern = ""});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(app_error_message(empty.error()), "invalid input: search pattern is empty");
  auto bad = build_search_regex(SearchQuery{.pattern = "(", .is_regex = true});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidInput);
  EXPECT_TRUE(bad.error().text().starts_with("invalid regular expression: missing closing parenthesis"))
      << bad.error().text();
  // The same text as a literal is fine.
  EXPECT_TRUE(build_search_regex(SearchQuery{.pattern = "("}).has_value());
}

// Which lines a query finds, as "line:column" texts.
std::vector<std::string> found(const SearchQuery& query, std::string_view text) {
  auto pattern = build_search_regex(query);
  EXPECT_TRUE(pattern.has_value());
  // EXPECT_TRUE records a failure but lets the function go on, so this return keeps the next line
  // from using a pattern that was not built.
  if (!pattern) return {};
  auto matches = match_lines(*pattern, text, 1000);
  EXPECT_TRUE(matches.has_value());
  std::vector<std::string> out;
  for (const auto& match : *matches) out.push_back(std::to_string(match.line) + ":" + std::to_string(match.column));
  return out;
}

using Found = std::vector<std::string>;

TEST(BuildSearchRegexTest, LiteralRegexWordAndCaseRules) {
  EXPECT_EQ(found({.pattern = "a.b"}, "a.b axb"), Found{"1:1"});
  EXPECT_EQ(found({.pattern = "a.b", .is_regex = true}, "axb"), Found{"1:1"});
  // The hyphen and the bracket end a word, but the underscore belongs to it, so foo_bar does not
  // count. The second hit is at column 10 because "foo-bar (" takes nine columns.
  EXPECT_EQ(found({.pattern = "foo", .whole_word = true}, "foo-bar (foo) foobar foo_bar"), (Found{"1:1", "1:10"}));
  EXPECT_EQ(found({.pattern = "cat|dog", .is_regex = true, .whole_word = true}, "a dog\ndogma"), Found{"1:3"});
  // A word boundary needs a word character on exactly one side. Before the hyphen at column 3
  // stands a space, so there is none; before the one at column 7 stands "b".
  EXPECT_EQ(found({.pattern = "-x", .whole_word = true}, "a -x b-x"), Found{"1:7"});
  EXPECT_EQ(found({.pattern = "Foo"}, "foo FOO fOo"), (Found{"1:1", "1:5", "1:9"}));
  EXPECT_EQ(found({.pattern = "Foo", .case_sensitive = true}, "foo Foo"), Found{"1:5"});
  EXPECT_EQ(found({.pattern = "^import", .is_regex = true}, "import a\n import b\nimport c"), (Found{"1:1", "3:1"}));
  // Unicode case folding and classes.
  EXPECT_EQ(found({.pattern = "straße"}, "STRASSE Straße STRAẞE"), (Found{"1:9", "1:16"}));
  EXPECT_EQ(found({.pattern = "k"}, "\u212A"), Found{"1:1"});  // the Kelvin sign folds to k
  // Columns count characters here, not bytes, and classes such as Greek work on whole characters.
  EXPECT_EQ(found({.pattern = "\\p{Greek}+", .is_regex = true}, "abc αβγ"), Found{"1:5"});
  // The λ after "a" has a word character before it, so no boundary is there; this shows that
  // letters beyond ASCII count as word characters.
  EXPECT_EQ(found({.pattern = "\\bλ\\w*", .is_regex = true}, "aλx λόγος"), Found{"1:5"});
}

TEST(BuildSearchRegexTest, RunawayBacktrackingIsAnErrorNotAHang) {
  auto pattern = build_search_regex(SearchQuery{.pattern = "(a+)+$", .is_regex = true});
  ASSERT_TRUE(pattern.has_value());
  // The 40 letters can be divided among the nested repeats in 2^39 ways, and the "b" makes each of
  // them fail at "$". The engine has to give up, and match_lines must pass that on as an error
  // instead of an empty result.
  const std::string text = std::string(40, 'a') + "b\n";
  auto matches = match_lines(*pattern, text, 10);
  EXPECT_FALSE(matches.has_value());
}

}  // namespace
}  // namespace zolt::search
