/*
 * Checks how a launch request becomes the argument list of an agent program, and which requests
 * are refused with which message. Texts and model names are first tested on their own, then two
 * tables run whole requests through agent_command_args, one for exact argument order and one for
 * exact error text. The last test works out the total length limit to the unit. The helpers turn
 * an unexpected result into a recorded failure, so the remaining rows of a table still run.
 */
#include <gtest/gtest.h>

#include "agents/launch_args.h"

namespace zolt::agents {
namespace {

const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kNewId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// The lookup is dereferenced unchecked, so the id must name a known agent.
const AgentSpec& spec(std::string_view id) { return *agent_spec(id); }

// On an error this records the message and returns an empty list. A row that expects no arguments
// therefore still fails, through the check in here.
std::vector<std::string> args_ok(std::string_view id, const AgentArgsRequest& request) {
  auto args = agent_command_args(spec(id), request);
  EXPECT_TRUE(args.has_value()) << (args ? "" : app_error_message(args.error()));
  return args ? *args : std::vector<std::string>{};
}

// Success comes back as a marker string that matches no expected message. Every refusal must also
// be of kind InvalidInput.
std::string args_error(std::string_view id, const AgentArgsRequest& request) {
  auto args = agent_command_args(spec(id), request);
  if (args) return "(no error)";
  EXPECT_EQ(args.error().kind(), ErrorKind::InvalidInput);
  return args.error().text();
}

TEST(LaunchText, NormalisesTrimsAndChecks) {
  EXPECT_EQ(check_launch_text("The brief", std::nullopt).value(), std::nullopt);
  // Blank text counts as absent, not as an error. U+3000 is the ideographic space, so trimming
  // goes beyond ASCII.
  EXPECT_EQ(check_launch_text("The brief", " \r\n\t \u3000").value(), std::nullopt);
  // CR LF and a lone CR both become LF; the inner tab is kept although it is a control character.
  EXPECT_EQ(check_launch_text("The brief", "  a\r\nb\rc\td  ").value(), "a\nb\nc\td");
  EXPECT_EQ(check_launch_text("The task", "go\x1b[1m").error().text(), "The task contains control characters");
  EXPECT_EQ(check_launch_text("The name", "a\x7f").error().text(), "The name contains control characters");
  // U+0085 takes two bytes in UTF-8, so the check has to look at decoded characters.
  EXPECT_EQ(check_launch_text("The name", "a\u0085b").error().text(), "The name contains control characters");
  // 12002 characters go in and 12000 remain: trimming comes before the length check.
  EXPECT_EQ(check_launch_text("The brief", " " + std::string(12000, 'x') + " ").value()->size(), 12000u);
  EXPECT_EQ(check_launch_text("The task", std::string(12001, 'x')).error().text(),
            "The task is longer than 12000 characters");
  // Characters, not bytes, are counted.
  std::string wide;
  // Each of these characters takes four bytes, so the text is 48000 bytes long and still within
  // the limit.
  for (int i = 0; i < 12000; ++i) wide += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(check_launch_text("The task", wide).has_value());
}

TEST(ModelNames, ShapeAndLength) {
  for (const char* good : {"alpha-2.5", "team/model:v1_x", "a", "gpt@x"}) EXPECT_TRUE(is_model_name(good)) << good;
  // In turn: empty, one over the limit of 80, led by a dash as an option would be, containing a
  // space, and containing a non-ASCII letter.
  for (const std::string& bad : {std::string(), std::string(81, 'a'), std::string("-fast"), std::string("a b"),
                                std::string("mod\xC3\xA9l")}) {
    EXPECT_FALSE(is_model_name(bad)) << bad;
  }
  EXPECT_TRUE(is_model_name(std::string(80, 'a')));
}

// One row of the table; what only labels a failure.
struct Case {
  const char* what;
  std::string agent;
  AgentArgsRequest request;
  std::vector<std::string> args;
};

TEST(LaunchArgs, BuildsTheDocumentedOrders) {
  // Fields left out of a request keep their defaults, and those named must follow their
  // declaration order. The rows show that a positional message comes last and that codex puts
  // resume and the id before its options. A positional message that is a single word or starts
  // with a dash gets a leading blank, so "-h" becomes " -h"; gemini's text is attached to its flag
  // and needs none. Brief and task are joined by an empty line where there is no brief option.
  const std::vector<Case> cases = {
      {"fresh claude start", "claude",
       {.conversation_id = kId, .task = "fix the build", .model = " sonnet ", .mode = AgentMode::Plan},
       {"--model=sonnet", "--permission-mode=plan", "--session-id=" + kId, "fix the build"}},
      {"name, effort and brief option", "claude",
       {.brief = "be careful", .name = "Ann", .effort = ReasoningEffort::High},
       {"--name=Ann", "--effort=high", "--append-system-prompt=be careful"}},
      {"claude copy", "claude",
       {.conversation_id = kId, .new_conversation_id = kNewId, .resume = true, .fork = true},
       {"--resume=" + kId, "--fork-session", "--session-id=" + kNewId}},
      {"claude resume last", "claude", {.resume = true, .mode = AgentMode::Auto},
       {"--permission-mode=auto", "--continue"}},
      {"codex resume by id", "codex",
       {.conversation_id = kId, .model = "gpt-5", .resume = true, .mode = AgentMode::Manual,
        .effort = ReasoningEffort::XHigh},
       {"resume", kId, "--model=gpt-5", "--config=model_reasoning_effort=xhigh", "--sandbox=read-only",
        "--ask-for-approval=untrusted"}},
      {"codex resume last", "codex", {.resume = true}, {"resume", "--last"}},
      {"the installed version's arguments stand in for the mode's", "codex",
       {.mode = AgentMode::Plan, .mode_args = ArgList{"--sandbox=read-only", "--ask-for-approval=on-request"}},
       {"--sandbox=read-only", "--ask-for-approval=on-request"}},
      {"codex resume by id drops the brief", "codex", {.conversation_id = kId, .brief = "notes", .resume = true},
       {"resume", kId}},
      {"codex name dropped", "codex", {.name = "Ann"}, {}},
      {"codex fresh brief joins the task", "codex", {.brief = "notes", .task = "fix the build"},
       {"notes\n\nfix the build"}},
      {"codex brief alone is the message", "codex", {.brief = "notes"}, {" notes"}},
      {"one word gets a blank", "claude", {.task = "fix"}, {" fix"}},
      {"dash-led text gets a blank", "claude", {.task = "-h"}, {" -h"}},
      {"dash-led sentence gets a blank", "claude", {.task = "-h please"}, {" -h please"}},
      {"gemini flag prompt", "gemini", {.task = "fix the build"}, {"--prompt-interactive=fix the build"}},
      {"blank model ignored for opencode", "opencode", {.model = "   "}, {}},
      {"opencode with a provider's model", "opencode", {.model = "fake/fake-model"}, {"--model=fake/fake-model"}},
      {"gemini trusting its worktree", "gemini", {.task = "fix", .trust_folder = true},
       {"--skip-trust", "--prompt-interactive=fix"}},
      {"no trust option: nothing to add", "claude", {.trust_folder = true}, {}},
      {"aider with nothing", "aider", {.model = "gpt-5"}, {"--model=gpt-5"}},
      {"upper-case id passes", "claude", {.conversation_id = "0F8FAD5B-D9CB-469F-A165-70867728950E"},
       {"--session-id=0F8FAD5B-D9CB-469F-A165-70867728950E"}},
  };
  // Vectors are compared whole, so order counts as much as content.
  for (const auto& c : cases) EXPECT_EQ(args_ok(c.agent, c.request), c.args) << c.what;
}

// Like Case, but with the full error text expected instead of arguments.
struct ErrorCase {
  const char* what;
  std::string agent;
  AgentArgsRequest request;
  std::string message;
};

TEST(LaunchArgs, RefusesWithExactMessages) {
  // Rows with two faults fix the order of the checks: text length is reported before effort, and
  // mode before the conversation id. Offending values are quoted with escapes, so a tab appears as
  // \t. An id needs its hyphens and takes no braces. In the last row each text is just within its
  // own limit of 12000, but the three together exceed the limit for the whole command line.
  const std::vector<ErrorCase> cases = {
      {"bad model", "claude", {.model = "a b\""}, "not a model name: \"a b\\\"\""},
      {"effort for gemini", "gemini", {.effort = ReasoningEffort::Low},
       "Gemini CLI has no reasoning-effort setting ZOLT can pass"},
      {"manual mode for aider", "aider", {.mode = AgentMode::Manual}, "Aider has no permission modes ZOLT can set"},
      {"32-digit id", "claude", {.conversation_id = "0f8fad5bd9cb469fa16570867728950e"},
       "not a conversation id: \"0f8fad5bd9cb469fa16570867728950e\""},
      {"braced id", "claude", {.conversation_id = "{" + kId + "}"}, "not a conversation id: \"{" + kId + "}\""},
      {"bad new id", "claude", {.conversation_id = kId, .new_conversation_id = "x\ty"},
       "not a conversation id: \"x\\ty\""},
      {"copy without resume", "aider", {.fork = true}, "only a resumed conversation can be copied"},
      {"codex cannot copy", "codex", {.conversation_id = kId, .resume = true, .fork = true},
       "Codex CLI cannot copy a conversation from ZOLT"},
      {"copy without id", "claude", {.resume = true, .fork = true},
       "a copy needs the conversation's id, and ZOLT does not know it"},
      {"gemini resume by id", "gemini", {.conversation_id = kId, .resume = true},
       "Gemini CLI cannot resume a conversation by id from ZOLT"},
      {"gemini resume last", "gemini", {.resume = true}, "Gemini CLI has no documented resume flag"},
      {"task when resuming", "codex", {.conversation_id = kId, .task = "go on", .resume = true},
       "Codex CLI cannot take a task when resuming a conversation"},
      {"aider task", "aider", {.task = "fix"},
       "Aider has no documented way to start an interactive session with a first message; launch it without a "
       "brief or task"},
      {"long brief before effort", "gemini", {.brief = std::string(12001, 'b'), .effort = ReasoningEffort::Low},
       "The brief is longer than 12000 characters"},
      {"mode before id", "aider", {.conversation_id = "nope", .mode = AgentMode::Plan},
       "Aider has no permission modes ZOLT can set"},
      {"three long texts", "claude",
       {.brief = std::string(12000, 'b'), .task = std::string(12000, 't'), .name = std::string(12000, 'n')},
       "the brief and task together are too long for a Windows command line"},
  };
  for (const auto& c : cases) EXPECT_EQ(args_error(c.agent, c.request), c.message) << c.what;
}

// The brief takes 12026 units and the task 12003, together 24029. That leaves 5971 for the name
// argument, of which 10 are its option and the fixed addition.
TEST(LaunchArgs, LengthLimitCountsUtf16UnitsPlusThreeEach) {
  // Brief option 23 + 12000 + 3, task 12000 + 3, name option 7 + N + 3: N = 5961 makes exactly 30000.
  std::string task;
  while (task.size() < 12000) task += "x ";
  // Cutting to 11999 drops the trailing space, which trimming would otherwise remove and so
  // shorten the text. The final y restores 12000. The spaces inside matter too: a single word
  // would get a leading blank and count 12001.
  task.resize(11999);
  task += "y";
  AgentArgsRequest request{.brief = std::string(12000, 'b'), .task = task, .name = std::string(5961, 'n')};
  EXPECT_TRUE(agent_command_args(spec("claude"), request).has_value());
  // One more character makes 30001, the first length refused.
  request.name = std::string(5962, 'n');
  EXPECT_EQ(agent_command_args(spec("claude"), request).error().text(),
            "the brief and task together are too long for a Windows command line");
  // A character outside the Basic Multilingual Plane is one character in the text check, two units here.
  std::string wide;
  // As many characters as the name that just fitted, but the total is now 24029 + 7 + 11922 + 3 =
  // 35961 units.
  for (int i = 0; i < 5961; ++i) wide += "\xF0\x9F\x98\x80";
  request.name = wide;  // 5961 characters, 11922 units
  EXPECT_EQ(agent_command_args(spec("claude"), request).error().text(),
            "the brief and task together are too long for a Windows command line");
}

}  // namespace
}  // namespace zolt::agents
