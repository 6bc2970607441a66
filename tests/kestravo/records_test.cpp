// The JSON forms of the planner's records: key order, nulls for absent values, compact text, and the
// readers of stored verifications, reports, scopes and the creation settings.
#include <gtest/gtest.h>

#include <set>

#include "kestravo/record_json.h"

namespace zolt::kestravo {
namespace {

// Pins down the stored JSON of planner records from both sides. Writers are compared with exact
// compact strings, so a renamed, moved or added key fails a test, and readers are tried on text
// that is complete, partial or malformed. The tests share two builders, one for a failed
// verification and one for a mission with its optional fields unset. Each call returns a fresh
// value, so a test can change its copy without affecting another.
Verification sample_verification() {
  return Verification{.startedMs = 1000,
                      .durationMs = 25,
                      .exitCode = 1,
                      .timedOut = false,
                      .passed = false,
                      .output = "FAIL: \"a\"\n"};
}

// Sets neither the optional fields nor allowUncommitted, so the tests built on this also pin the
// defaults: null for the former, false for the latter.
KestravoMission bare_mission() {
  KestravoMission m;
  m.id = "om0123abcd";
  m.repoRoot = "/r";
  m.folder = "/r";
  m.objective = "do it";
  m.state = MissionState::Planning;
  m.planner = "claude";
  m.worker = "codex";
  m.maxParallel = 2;
  m.maxRounds = 3;
  m.verifyTimeoutSecs = 600;
  m.createdMs = 5;
  m.updatedMs = 6;
  return m;
}

TEST(Identifiers, MissionIdsAreOmAndEightLowerHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = new_mission_id();
    // Stops the test on a wrong length, because the digit check below would find nothing wrong
    // with an id that is too short: "om" alone has no bad character from index 2 on.
    ASSERT_EQ(id.size(), 10u) << id;
    EXPECT_TRUE(id.starts_with("om")) << id;
    // The search starts at index 2 because the letters of the prefix are not hex digits
    // themselves.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so 50 entries mean that no id repeated. Eight hex digits give about
  // 4.3 billion values, so evenly spread random ids would almost never collide here.
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(task_id_of("om12345678", "t1"), "om12345678-t1");
}

TEST(RecordJson, MissionWithoutOptionalFieldsHasSixNullsInFieldOrder) {
  // Comparing the whole text checks key order too, which a comparison of parsed objects might not.
  EXPECT_EQ(compact(mission_to_json(bare_mission())),
            R"({"id":"om0123abcd","repoRoot":"/r","folder":"/r","objective":"do it","state":"planning",)"
            R"("planner":"claude","worker":"codex","mode":null,"maxParallel":2,"maxRounds":3,"verifyCommand":null,)"
            R"("verifyTimeoutSecs":600,"allowUncommitted":false,"worktreeMission":null,"plannerConversation":null,)"
            R"("report":null,"error":null,"createdMs":5,"updatedMs":6})");
}

TEST(RecordJson, MissionWithModeAndReport) {
  KestravoMission m = bare_mission();
  m.mode = agents::AgentMode::EditAuto;
  m.report = Report{.summary = "ok"};
  // Being const, the object cannot gain a key through the lookups below, which would upset the
  // size check.
  const Json json = mission_to_json(m);
  EXPECT_EQ(json["mode"], "editAuto");
  EXPECT_EQ(json["report"]["summary"], "ok");
  // The bare mission writes the same 19 keys: setting mode and report replaces their nulls and
  // adds nothing.
  EXPECT_EQ(json.size(), 19u);
}

TEST(RecordJson, TaskEdgeAndEventForms) {
  // Position is left unset, so the 0 in the expected text is the default. The quotes and newline
  // in the verification output show that nested text is escaped.
  KestravoTask t;
  t.id = "om1-t1";
  t.missionId = "om1";
  t.key = "t1";
  t.title = "T";
  t.detail = "D";
  t.scope = {"src", "docs/a.md"};
  t.engine = "claude";
  t.state = TaskState::Verifying;
  t.rounds = 1;
  t.verification = sample_verification();
  t.startedMs = 7;
  t.updatedMs = 9;
  EXPECT_EQ(compact(task_to_json(t)),
            R"({"id":"om1-t1","missionId":"om1","key":"t1","position":0,"title":"T","detail":"D",)"
            R"("scope":["src","docs/a.md"],"engine":"claude","state":"verifying","rounds":1,"worktreeId":null,)"
            R"("conversationId":null,"summary":null,"verification":{"startedMs":1000,"durationMs":25,"exitCode":1,)"
            R"("timedOut":false,"passed":false,"output":"FAIL: \"a\"\n"},"error":null,"startedMs":7,)"
            R"("finishedMs":null,"updatedMs":9})");
  // The first value, the mission id, is not written: an edge's JSON holds only its two task ids.
  EXPECT_EQ(compact(edge_to_json({"om1", "om1-t1", "om1-t2"})), R"({"fromTask":"om1-t1","toTask":"om1-t2"})");
  EXPECT_EQ(compact(event_to_json({3, "om1", std::nullopt, 4, "created", std::nullopt})),
            R"({"id":3,"missionId":"om1","taskId":null,"atMs":4,"kind":"created","detail":null})");
}

TEST(VerificationJson, ReadsBackWhatItWrites) {
  const Verification v = sample_verification();
  EXPECT_EQ(verification_from_json(compact(verification_to_json(v))).value(), v);
  Verification killed = v;
  // A run without an exit code must come back without one, not as 0.
  killed.exitCode.reset();
  killed.timedOut = true;
  EXPECT_EQ(verification_from_json(compact(verification_to_json(killed))).value(), killed);
}

TEST(VerificationJson, ReadingRules) {
  struct Case {
    const char* text;
    bool reads;
  };
  // Unknown keys and surrounding whitespace are accepted. A second value after the object is
  // refused, as is a number written as a string.
  const Case cases[] = {
      {R"({"startedMs":1,"durationMs":2,"timedOut":false,"passed":true,"output":""})", true},  // no exitCode
      {R"({"startedMs":1,"durationMs":2,"exitCode":null,"timedOut":false,"passed":true,"output":"","x":1})", true},
      {" {\"startedMs\":1,\"durationMs\":2,\"timedOut\":false,\"passed\":true,\"output\":\"\"}\n ", true},
      {R"({"startedMs":1,"durationMs":2,"exitCode":0,"timedOut":false,"passed":true})", false},   // no output
      {R"({"startedMs":1,"durationMs":2,"timedOut":false,"passed":true,"output":""} x)", false},  // trailing text
      {R"({"startedMs":1,"durationMs":2,"timedOut":false,"passed":true,"output":""}{})", false},
      {R"({"startedMs":"1","durationMs":2,"timedOut":false,"passed":true,"output":""})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(verification_from_json(c.text).has_value(), c.reads) << c.text;
  // A missing exitCode must not turn into 0, which would look like a successful exit.
  EXPECT_EQ(
      verification_from_json(R"({"startedMs":1,"durationMs":2,"timedOut":false,"passed":true,"output":""})")->exitCode,
      std::nullopt);
}

TEST(ReportJson, RoundTripWithAllFields) {
  Report r;
  r.integrated = {{"t1", "One", {"a.txt", "b/c.txt"}, std::nullopt}};
  r.notIntegrated = {{"t2", "Two", {}, "conflicts with t1"}};
  r.failed = {{"t3", "Three", {}, std::nullopt}};
  r.reviewBranch = "zolt/review/m1";
  r.reviewPath = "/d/review";
  r.reviewCommit = "abc";
  r.finalVerification = sample_verification();
  r.summary = "1 of 3 tasks integrated";
  const std::string text = compact(report_to_json(r));
  // Only the start and end are compared as text; the review fields and final verification between
  // them are covered by the round trip below.
  EXPECT_TRUE(
      text.starts_with(R"({"integrated":[{"key":"t1","title":"One","files":["a.txt","b/c.txt"],"note":null}],)"
                       R"("notIntegrated":[{"key":"t2","title":"Two","files":[],"note":"conflicts with t1"}],)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"("unverified":false,"summary":"1 of 3 tasks integrated"})")) << text;
  EXPECT_EQ(report_from_json(text).value(), r);
}

TEST(ReportJson, ReadingRules) {
  // Has no braces, so each case can append its own remaining fields and close the object.
  const std::string lists = R"("integrated":[],"notIntegrated":[],"failed":[],"blocked":[],"cancelled":[])";
  // Optional review fields and final verification may be missing.
  const auto minimal = report_from_json("{" + lists + R"(,"unverified":true,"summary":"s"})");
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  EXPECT_EQ(minimal->finalVerification, std::nullopt);
  // True differs from the default, so this shows the value came from the text.
  EXPECT_TRUE(minimal->unverified);
  // A task without a note, and an unknown key, still read.
  EXPECT_TRUE(report_from_json(R"({"integrated":[{"key":"k","title":"t","files":[]}],"notIntegrated":[],"failed":[],)"
                               R"("blocked":[],"cancelled":[],"unverified":false,"summary":"s","extra":1})")
                  .has_value());
  // No summary, a task without files, a list missing: not a report.
  EXPECT_FALSE(report_from_json("{" + lists + R"(,"unverified":true})").has_value());
  EXPECT_FALSE(report_from_json(R"({"integrated":[{"key":"k","title":"t"}],"notIntegrated":[],"failed":[],)"
                                R"("blocked":[],"cancelled":[],"unverified":false,"summary":"s"})")
                   .has_value());
  // Here notIntegrated is the missing list: an empty list must be written out, not omitted.
  EXPECT_FALSE(report_from_json(R"({"integrated":[],"failed":[],"blocked":[],"cancelled":[],"unverified":false,)"
                                R"("summary":"s"})")
                   .has_value());
}

TEST(ScopeJson, EmptyScopeIsTwoCharacters) {
  EXPECT_EQ(scope_to_json_text({}), "[]");
  EXPECT_EQ(scope_to_json_text({"a b", "c\"d"}), R"(["a b","c\"d"])");
  EXPECT_EQ(scope_from_json_text(R"(["x"])").value(), std::vector<std::string>{"x"});
  // One element of the wrong type rejects the whole scope; it is not skipped to leave just "x".
  EXPECT_FALSE(scope_from_json_text(R"(["x",1])").has_value());
  EXPECT_FALSE(scope_from_json_text("[").has_value());
}

TEST(MissionConfigJson, OptionalKeysMayBeMissingOrNullOthersAreRequired) {
  // Starts with the required keys only, so the first read shows that mode and verifyCommand may be
  // absent.
  Json config = Json::parse(R"({"objective":"o","planner":"claude","worker":"codex","maxParallel":2,"maxRounds":1,)"
                            R"("verifyTimeoutSecs":60,"allowUncommitted":false})");
  const auto read = MissionConfig::from_json_value(config);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->mode, std::nullopt);
  EXPECT_EQ(read->verifyCommand, std::nullopt);
  config["mode"] = "plan";
  // An explicit null is accepted just like a missing key.
  config["verifyCommand"] = nullptr;
  EXPECT_EQ(MissionConfig::from_json_value(config)->mode, agents::AgentMode::Plan);
  // Each failing case edits its own copy of a config that reads, so the one change is what causes
  // the refusal.
  Json missing = config;
  missing.erase("maxRounds");
  // The exact message is checked, including the backticks around the key, so rewording it breaks
  // this test.
  EXPECT_EQ(MissionConfig::from_json_value(missing).error(), "missing field `maxRounds`");
  Json negative = config;
  negative["maxParallel"] = -1;
  EXPECT_FALSE(MissionConfig::from_json_value(negative).has_value());
}

}  // namespace
}  // namespace zolt::kestravo
