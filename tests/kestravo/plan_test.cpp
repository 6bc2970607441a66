// Plan validation: normalised keys, titles, details, scopes and dependencies; the limits; circles and
// chains; and the interface's JSON form of a task.
#include "kestravo/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolt::kestravo {
namespace {

PlannedTask task(std::string key, std::string title = "Do", std::vector<std::string> depends_on = {}) {
  return PlannedTask{std::move(key), std::move(title), "", {}, std::move(depends_on)};
}

std::string refusal(const std::vector<PlannedTask>& tasks) {
  const auto result = validate_plan(tasks);
  if (result) return "accepted";
  EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput);
  return result.error().text();
}

// t1 <- t2 <- ... <- tn.
std::vector<PlannedTask> chain(std::size_t n) {
  std::vector<PlannedTask> tasks;
  for (std::size_t i = 1; i <= n; ++i) {
    tasks.push_back(task("t" + std::to_string(i), "T",
                         i == 1 ? std::vector<std::string>{} : std::vector<std::string>{"t" + std::to_string(i - 1)}));
  }
  return tasks;
}

TEST(TaskKeys, Normalisation) {
  struct Case {
    const char* given;
    const char* key;
  };
  const Case cases[] = {
      {"T 1", "t1"},
      {"Task #3!", "task3"},
      {"  build-UI_2 ", "build-ui_2"},
      {"!!!", ""},
      {"\u00c9t\u00e9", "t"},  // letters outside ASCII are dropped after lower-casing
      {"\u212a1", "k1"},       // the Kelvin sign lower-cases to an ASCII k
      {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwx"},  // 24 kept
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_task_key(c.given), c.key) << c.given;
}

TEST(Shorten, CutsToExactlyNCharactersWithAnEllipsis) {
  EXPECT_EQ(shorten("abcdef", 4), "abc\u2026");
  EXPECT_EQ(shorten("abcd", 4), "abcd");
  EXPECT_EQ(shorten("\u00e9\u00e9\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u2026");  // counted in characters
}

TEST(ScopePaths, KeptAndDroppedEntries) {
  struct Case {
    std::string given;
    std::optional<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"./src/", "src"},
      {"src\\lib\\", "src/lib"},
      {"././a//", "a"},
      {".", "."},
      {"...", "..."},
      {"a..b", "a..b"},
      {" docs/x.md ", "docs/x.md"},
      {"/etc", std::nullopt},
      {"C:/x", std::nullopt},
      {"a/../b", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {"./", std::nullopt},
      {"a\tb", std::nullopt},
      {"a\u0085b", std::nullopt},
      {std::string(200, 'p'), std::string(200, 'p')},
      {std::string(201, 'p'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_scope_path(c.given), c.kept) << c.given;
}

TEST(ValidatePlan, NormalisesEveryField) {
  PlannedTask given{"  T1 ",
                    "  Build \t the\n thing  ",
                    "  details \n",
                    {"./src/", "src\\lib\\", "/etc", "C:/x", "a/../b", "src"},
                    {}};
  PlannedTask second{"t2", "Second", "", {}, {"T1 ", "t1", "", "  "}};
  const auto plan = validate_plan({given, second});
  ASSERT_TRUE(plan.has_value()) << plan.error().text();
  EXPECT_EQ((*plan)[0], (PlannedTask{"t1", "Build the thing", "details", {"src", "src/lib"}, {}}));
  EXPECT_EQ((*plan)[1].dependsOn, std::vector<std::string>{"t1"});
}

TEST(ValidatePlan, CutsLongTitlesDetailsAndScopes) {
  PlannedTask long_one{"t1", std::string(150, 'x'), std::string(5000, 'd'), {}, {}};
  for (int i = 0; i < 30; ++i) long_one.scope.push_back("f" + std::to_string(i));
  const auto plan = validate_plan({long_one, task("t2", std::string(100, 'y'))});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ((*plan)[0].title, std::string(99, 'x') + "\u2026");
  EXPECT_EQ((*plan)[0].detail, std::string(3999, 'd') + "\u2026");
  ASSERT_EQ((*plan)[0].scope.size(), 24u);
  EXPECT_EQ((*plan)[0].scope.back(), "f23");
  EXPECT_EQ((*plan)[1].title, std::string(100, 'y'));
}

TEST(ValidatePlan, Refusals) {
  std::vector<PlannedTask> thirteen;
  for (int i = 1; i <= 13; ++i) thirteen.push_back(task("k" + std::to_string(i)));
  std::vector<PlannedTask> twelve(thirteen.begin(), thirteen.end() - 1);

  struct Case {
    std::vector<PlannedTask> tasks;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "the plan has no tasks"},
      {thirteen, "the plan has 13 tasks; a mission has at most 12"},
      {twelve, "accepted"},
      {{task("T1"), task("t1")}, "two tasks of the plan are called \"t1\""},
      // The default key of the third task collides with a task called t3.
      {{task("t3"), task("a"), task("!!!")}, "two tasks of the plan are called \"t3\""},
      {{task("t1", " \n\t ")}, "task t1 has no title"},
      {{task("t1", "A", {"T1"})}, "task t1 depends on itself"},
      {{task("t1", "A", {"t9"})}, "task t1 depends on t9, which is not in the plan"},
      {{task("t1", "A", {"t2"}), task("t2", "B", {"t1"})}, "the plan's dependencies go round in a circle through t1"},
      {{task("t1", "A", {"t2"}), task("t2", "B", {"t3"}), task("t3", "C", {"t1"})},
       "the plan's dependencies go round in a circle through t1"},
      {chain(6), "accepted"},
      {chain(7), "task t7 ends a chain of 7 tasks; chains have at most 6"},
      {{task("t1"), task("t2", "B", {"T1 "})}, "accepted"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.tasks), c.message) << c.message;
}

TEST(PlanDepths, ChainsAndDiamonds) {
  const auto chain_depths = plan_depths(chain(4)).value();
  EXPECT_EQ(chain_depths.at("t1"), 1u);
  EXPECT_EQ(chain_depths.at("t4"), 4u);
  const auto diamond =
      plan_depths({task("a"), task("b", "B", {"a"}), task("c", "C", {"a"}), task("d", "D", {"b", "c"})}).value();
  EXPECT_EQ(diamond.at("d"), 3u);
  EXPECT_EQ(diamond.size(), 4u);
  // A dependency naming no task counts as depth 1.
  EXPECT_EQ(plan_depths({task("a", "A", {"ghost"})}).value().at("a"), 2u);
  EXPECT_EQ(plan_depths({task("a", "A", {"a"})}).error().text(),
            "the plan's dependencies go round in a circle through a");
}

TEST(PlannedTaskArgument, ObjectAndArrayForms) {
  const auto object = PlannedTask::from_json_value(
      Json::parse(R"({"key":"t1","title":"T","detail":"","scope":["a"],"dependsOn":[],"other":5})"));
  ASSERT_TRUE(object.has_value()) << object.error();
  EXPECT_EQ(*object, (PlannedTask{"t1", "T", "", {"a"}, {}}));
  const auto array = PlannedTask::from_json_value(Json::parse(R"(["t2","T","d",[],["t1"]])"));
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_EQ(array->dependsOn, std::vector<std::string>{"t1"});

  const auto missing = PlannedTask::from_json_value(Json::parse(R"({"key":"t1","title":"T","detail":"","scope":[]})"));
  EXPECT_EQ(missing.error(), "missing field `dependsOn`");
  EXPECT_FALSE(PlannedTask::from_json_value(Json::parse(R"({"key":1,"title":"T","detail":"","scope":[],)"
                                                        R"("dependsOn":[]})"))
                   .has_value());
  EXPECT_FALSE(PlannedTask::from_json_value(Json::parse(R"({"key":"k","title":"T","detail":"","scope":[1],)"
                                                        R"("dependsOn":[]})"))
                   .has_value());
  EXPECT_FALSE(PlannedTask::from_json_value(Json::parse(R"(["t2","T","d",[]])")).has_value());
}

}  // namespace
}  // namespace zolt::kestravo
