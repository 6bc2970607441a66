// Reading a plan out of a planner's reply: which fenced block or span is taken, the lenient field names
// and list forms, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "kestravo/plan.h"

namespace zolt::kestravo {
namespace {

const std::string kFence = "```";

std::string outcome(const std::string& reply) {
  const auto plan = parse_plan_reply(reply);
  if (!plan) return "error: " + plan.error().text();
  std::string keys;
  for (const auto& task : *plan) keys += task.key + ":" + task.title + " ";
  return keys;
}

TEST(PlanReply, WhichJsonIsTaken) {
  const std::string good = R"({"tasks":[{"id":"t1","title":"One"}]})";
  struct Case {
    std::string reply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Here is the plan:\n" + kFence + "json\n" + good + "\n" + kFence + "\nDone.", "t1:One "},
      // The last fenced block decides, even when an earlier one holds a good plan.
      {kFence + "\n" + good + "\n" + kFence + "\n" + kFence + "\n{\"note\": 1}\n" + kFence,
       "error: the plan has no \"tasks\" list"},
      {kFence + "\n[1, 2]\n" + kFence, "error: task 1 of the plan is not an object"},
      // Blocks that are not JSON or hold a scalar are passed over.
      {kFence + "\n" + good + "\n" + kFence + "\n" + kFence + "\n\"text\"\n" + kFence + kFence + "\nnot json\n" +
           kFence,
       "t1:One "},
      // An unclosed block is ignored and the brace span of the whole reply is tried.
      {"Plan: " + good + "\n" + kFence + "json\n[oops", "t1:One "},
      {"Plan: " + good + " and that is all", "t1:One "},
      // A "{" in the prose spoils the brace span; the bracket span gives the inner task list.
      {"Use {braces} wisely. " + good, "t1:One "},
      // The bracket span comes first here but does not parse; the brace span parses and decides.
      {R"(I think [this] is the plan: [{"title":"A"}])", "error: the plan has no \"tasks\" list"},
      {R"([{"title":"Only a title"}])", "t1:Only a title "},
      {"no plan here", "error: the planner's reply holds no JSON plan"},
      {R"({"tasks": {"id": "t1"}})", "error: the plan has no \"tasks\" list"},
      {R"({"steps": []})", "error: the plan has no \"tasks\" list"},
      {R"({"tasks": []})", "error: the plan has no tasks"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.reply), c.expected) << c.reply;
}

TEST(PlanReply, LenientFieldNames) {
  struct Case {
    std::string task;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"id":7,"title":"A"})", "7:A "},
      {R"({"id":-2,"title":"A"})", "-2:A "},
      {R"({"id":1.5,"title":"A"})", "15:A "},
      // "id" decides even when null, and "key" is then not looked at.
      {R"({"id":null,"key":"k","title":"A"})", "t1:A "},
      {R"({"key":"K9","title":"A"})", "k9:A "},
      {R"({"name":"From name"})", "t1:From name "},
      {R"({"title":5,"name":"ignored"})", "error: task t1 has no title"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome("[" + c.task + "]"), c.expected) << c.task;
}

TEST(PlanReply, ListFormsAndOtherFieldNames) {
  const auto plan = parse_plan_reply(
      R"({"tasks":[{"id":"a","title":"A","files":"src/a.ts, src/b.ts","description":"Do A"},)"
      R"({"id":"b","title":"B","paths":["x",3,true,null],"depends_on":"a","instructions":"ignored: details first",)"
      R"("details":"Do B"},)"
      R"({"id":"c","title":"C","scope":{"no":1},"deps":["A","b",2]},)"
      R"({"id":"2","title":"Two","dependencies":[]}]})");
  ASSERT_TRUE(plan.has_value()) << plan.error().text();
  EXPECT_EQ((*plan)[0].scope, (std::vector<std::string>{"src/a.ts", "src/b.ts"}));
  EXPECT_EQ((*plan)[0].detail, "Do A");
  EXPECT_EQ((*plan)[1].scope, (std::vector<std::string>{"x", "3"}));
  EXPECT_EQ((*plan)[1].dependsOn, std::vector<std::string>{"a"});
  EXPECT_EQ((*plan)[1].detail, "Do B");
  EXPECT_TRUE((*plan)[2].scope.empty());
  EXPECT_EQ((*plan)[2].dependsOn, (std::vector<std::string>{"a", "b", "2"}));
}

TEST(PlanReply, ElementThatIsNotAnObjectIsNamedByItsPlace) {
  EXPECT_EQ(outcome(R"({"tasks":[{"title":"A"},"t2"]})"), "error: task 2 of the plan is not an object");
}

}  // namespace
}  // namespace zolt::kestravo
