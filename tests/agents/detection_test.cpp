/*
 * Runs detection against fake agent programs, whose behaviour is chosen through one environment
 * variable per agent, and checks the reported path, version, sign-in state and launch options.
 * probe examines one agent in given folders, while detect_agents takes the folders from the
 * environment and covers the whole catalogue. Tests that start a program isolate the environment
 * first, because PATH, the home variables and API keys all change the result. What the installed
 * help text lists is compared with the catalogue, and the catalogue's values stand where no help
 * could be judged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent_test_env.h"
#include "agents/detection.h"
#include "base/time.h"
#include "support/temp_dir.h"

namespace zolt::agents {
namespace {

using test::fake_bin;
using test::fixtures;
using test::ScopedEnv;

// The timeout shows up in the expected texts as "no answer within 1s", so changing it means
// changing those too.
const ProbeLimits kFast{.timeout_ms = 1000, .poll_ms = 40, .min_stdout_wait_ms = 300, .stderr_wait_ms = 200};

// Probes one agent with the short limits. Without a home folder, a credentials file cannot count
// as a sign-in.
AgentDetection probe(std::string_view id, std::optional<std::string> home = std::nullopt,
                     std::vector<std::string> dirs = {fake_bin()}) {
  return probe_agent(*agent_spec(id), dirs, home, kFast);
}

TEST(Detection, AllSevenFakesInstalled) {
  ScopedEnv env;
  env.isolate(fake_bin());
  auto detected = detect_agents(kFast);
  ASSERT_TRUE(detected);
  ASSERT_EQ(detected->size(), 7u);
  // In catalogue order, as the loop pairs them by index. A version is the whole line that the
  // program prints, including the full stop at the end of Copilot's.
  const std::vector<std::string> versions = {"2.1.353 (Claude Code)", "codex-cli 0.177.3", "0.72.0", "2025.10.02-a1b2c3d",
                                             "1.19.5", "GitHub Copilot CLI 1.0.102.", "aider 0.86.1"};
  for (std::size_t i = 0; i < 7; ++i) {
    const auto& d = (*detected)[i];
    EXPECT_EQ(d.id, agent_catalogue()[i].id);
    // The fakes are named after the agent ids, so the folder and the id give the full path.
    EXPECT_EQ(d.path, fake_bin() + "/" + d.id);
    EXPECT_EQ(d.version, versions[i]) << d.id;
    EXPECT_EQ(d.version_error, std::nullopt) << d.id;
  }
  const auto& claude = (*detected)[0];
  ASSERT_TRUE(claude.flag_check);
  // The source names the command whose help was read and the version it came from, so that a
  // finding can be traced.
  EXPECT_EQ(claude.flag_check->source, "`claude --help` of 2.1.353 (Claude Code)");
  EXPECT_EQ(claude.flag_check->error, std::nullopt);
  EXPECT_TRUE(claude.flag_check->missing.empty());
  EXPECT_TRUE(claude.flag_check->modes_unavailable.empty());
  EXPECT_TRUE(claude.flag_check->efforts_unavailable.empty());
  EXPECT_FALSE(claude.flag_check->efforts_unchecked);
  EXPECT_TRUE(claude.can_fork && claude.resume_by_id && claude.names_conversations && claude.resume_supported);
  // isolate removed the home variables and the API keys, so neither kind of sign-in can be found.
  EXPECT_EQ(claude.auth, AuthState::NotFound);
  EXPECT_EQ(claude.auth_detail, "no ~/.claude/.credentials.json and no API key variable");

  const auto& codex = (*detected)[1];
  ASSERT_TRUE(codex.flag_check);
  // Codex is judged by two help texts, since resuming is a subcommand with its own options.
  EXPECT_EQ(codex.flag_check->source, "`codex --help` and `codex resume --help` of codex-cli 0.177.3");
  EXPECT_EQ(codex.flag_check->error, std::nullopt);
  EXPECT_TRUE(codex.flag_check->missing.empty());
  EXPECT_TRUE(codex.flag_check->modes_unavailable.empty());
  EXPECT_TRUE(codex.flag_check->efforts_unchecked);  // --config lists no values
  EXPECT_TRUE(codex.resume_supported && codex.resume_by_id && codex.accepts_model);
  EXPECT_FALSE(codex.can_fork || codex.names_conversations);

  // Gemini CLI's and opencode's help is read for the options a launch adds where they are listed.
  for (const std::size_t i : {2u, 4u}) {
    const auto& d = (*detected)[i];
    ASSERT_TRUE(d.flag_check) << d.id;
    EXPECT_EQ(d.flag_check->error, std::nullopt) << d.id;
    EXPECT_TRUE(d.flag_check->missing.empty()) << d.id;
    EXPECT_TRUE(d.accepts_model) << d.id;
  }
  // These three have no version marker in the catalogue. Their help is not read, so there is no
  // check at all, which differs from a check that failed.
  for (const std::size_t i : {3u, 5u, 6u}) EXPECT_EQ((*detected)[i].flag_check, std::nullopt);
  EXPECT_FALSE((*detected)[6].accepts_prompt);
  // Unknown means that sign-in cannot be judged for this agent, so there is no detail to show
  // either.
  EXPECT_EQ((*detected)[3].auth, AuthState::Unknown);
  EXPECT_EQ((*detected)[3].auth_detail, std::nullopt);
}

// The fake agents for pseudo-terminals answer the probes exactly like the plain fakes.
TEST(Detection, PtyFakesAreDetectedLikeThePlainOnes) {
  ScopedEnv env;
  env.isolate(fake_bin());
  const auto plain = detect_agents(kFast);
  const std::string pty_bin = fixtures() + "/pty-bin";
  // The second call replaces PATH, so the plain fakes can no longer be found.
  env.isolate(pty_bin);
  const auto pty = detect_agents(kFast);
  ASSERT_TRUE(plain && pty);
  ASSERT_EQ(pty->size(), plain->size());
  for (std::size_t i = 0; i < pty->size(); ++i) {
    const auto& d = (*pty)[i];
    EXPECT_EQ(d.path, pty_bin + "/" + d.id);
    EXPECT_EQ(d.version, (*plain)[i].version) << d.id;
    // Compared before the details are read, because agents without a help check have none in
    // either set.
    EXPECT_EQ(d.flag_check.has_value(), (*plain)[i].flag_check.has_value()) << d.id;
    if (d.flag_check) {
      EXPECT_EQ(d.flag_check->error, std::nullopt) << d.id;
      EXPECT_TRUE(d.flag_check->missing.empty()) << d.id;
    }
  }
}

TEST(Detection, MissingProgramIsStillJudgedAndDescribed) {
  zolt::test::TempDir empty;
  ScopedEnv env;
  env.isolate(empty.path());
  // A program that is not installed is not an error: path, version and version error all stay
  // empty. The install hint, the sign-in state and the arguments are still filled in, as they do
  // not come from running it.
  const auto d = probe("claude", std::nullopt, {empty.path()});
  EXPECT_EQ(d.path, std::nullopt);
  EXPECT_EQ(d.version, std::nullopt);
  EXPECT_EQ(d.version_error, std::nullopt);
  EXPECT_EQ(d.flag_check, std::nullopt);
  EXPECT_EQ(d.install_hint, "npm install -g @anthropic-ai/claude-code");
  EXPECT_EQ(d.auth, AuthState::NotFound);
  ASSERT_TRUE(d.mode_args && d.effort_args);
  EXPECT_EQ(d.mode_args->at("editAuto"), std::vector<std::string>{"--permission-mode=acceptEdits"});
  EXPECT_EQ(d.effort_args->at("max"), std::vector<std::string>{"--effort=max"});
  // With no help text to contradict it, the catalogue's word on the capabilities stands.
  EXPECT_TRUE(d.can_fork && d.accepts_model && d.accepts_brief_flag);
}

// One behaviour of the fake Gemini program and what its version probe must give. Each row expects
// either a version or an error, not both.
struct VersionCase {
  const char* mode;
  std::optional<std::string> version;
  std::optional<std::string> error;
};

TEST(Detection, VersionProbeOutcomes) {
  // A failing exit status is an error only when the output holds no version number; any text
  // printed then becomes part of the message. Silence with a successful exit is an empty version,
  // not an error. A long line is cut to 120 bytes.
  const std::vector<VersionCase> cases = {
      {"stderr", "0.72.0", std::nullopt},
      {"exit1-version", "tool 1.2.3", std::nullopt},
      {"exit1-text", std::nullopt, "exited with exit status: 1: broken install"},
      {"exit1-silent", std::nullopt, "exited with exit status: 1"},
      {"silent", "", std::nullopt},
      {"long", std::string(120, 'v'), std::nullopt},
      {"exit=4", "0.72.0", std::nullopt},  // a version number is trusted whatever the exit
      {"hang", std::nullopt, "no answer within 1s"},
      // A child left holding the pipes: the output is given up after its waits and counts as empty.
      {"hold", "", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    // A fresh ScopedEnv for each row keeps one mode from reaching the next.
    env.isolate(fake_bin()).set("FAKE_GEMINI_MODE", c.mode);
    const auto d = probe("gemini");
    EXPECT_EQ(d.version, c.version) << c.mode;
    EXPECT_EQ(d.version_error, c.error) << c.mode;
  }
}

TEST(Detection, VersionLineIsCutOnACharacterBoundary) {
  ProbeOutput output;
  // The blank lines are skipped and the indent is trimmed. The 119 letters and the two-byte
  // character make 121 bytes, and the limit of 120 falls inside that character, so all of it is
  // dropped and 119 bytes remain.
  output.out = "  \n\r\n  " + std::string(119, 'a') + "\xC3\xA9 tail\r\nsecond\n";
  EXPECT_EQ(version_line(output), std::string(119, 'a'));
  // Standard output now holds only white space, so the first line with text on standard error is
  // used, trimmed at both ends.
  output.out = " \n\t";
  output.err = "\n  tool 9.9  \r\n";
  EXPECT_EQ(version_line(output), "tool 9.9");
}

TEST(Detection, ProgramThatCannotRunIsFoundAndRefused) {
  zolt::test::TempDir dir;
  // Written without execute permission. The search does not test for that, so the path is reported
  // and the failure to start becomes the version error.
  dir.write("gemini", "#!/bin/sh\necho 1.0\n");
  ScopedEnv env;
  env.isolate(dir.path());
  const auto d = probe("gemini", std::nullopt, {dir.path()});
  EXPECT_EQ(d.path, dir / "gemini");
  EXPECT_EQ(d.version, std::nullopt);
  EXPECT_EQ(d.version_error, "Permission denied (os error 13)");
}

TEST(Detection, SignInJudgement) {
  const std::string home = fixtures() + "/home-signed-in";
  {
    // Each block has its own ScopedEnv, so its variables are gone before the next block starts.
    ScopedEnv env;
    env.isolate(fake_bin());
    EXPECT_EQ(judge_sign_in(*agent_spec("claude"), home),
              std::pair(AuthState::Found, std::optional<std::string>("~/.claude/.credentials.json exists")));
    // This folder has no credentials file. The detail then names both things that were looked for.
    EXPECT_EQ(judge_sign_in(*agent_spec("claude"), fixtures()),
              std::pair(AuthState::NotFound,
                        std::optional<std::string>("no ~/.claude/.credentials.json and no API key variable")));
    EXPECT_EQ(judge_sign_in(*agent_spec("copilot"), home), std::pair(AuthState::Unknown, std::optional<std::string>()));
  }
  {
    ScopedEnv env;
    // An empty variable does not count as a key, so the second one decides. The detail gives the
    // variable's name and not its value.
    env.isolate(fake_bin()).set("GEMINI_API_KEY", "").set("GOOGLE_API_KEY", "k");
    EXPECT_EQ(judge_sign_in(*agent_spec("gemini"), std::nullopt),
              std::pair(AuthState::Found, std::optional<std::string>("GOOGLE_API_KEY is set")));
  }
  {
    ScopedEnv env;
    env.isolate(fake_bin()).set("USERPROFILE", fixtures()).set("HOME", home);
    EXPECT_EQ(detection_home(), fixtures());
    // An empty USERPROFILE still wins over HOME and gives an empty home. Only unsetting it lets
    // HOME through, unlike codex_home, where an empty CODEX_HOME is passed over.
    env.set("USERPROFILE", "");
    EXPECT_EQ(detection_home(), "");
    env.unset("USERPROFILE");
    EXPECT_EQ(detection_home(), home);
  }
}

// One variant of an agent's help or version output, with the checks for it. The checks may read
// flag_check directly, because the loop makes sure it is there before calling them.
struct FlagCase {
  const char* agent;
  const char* mode;
  std::function<void(const AgentDetection&)> check;
};

TEST(Detection, FlagCheckAgainstHelpVariants) {
  using Map = std::map<std::string, std::string>;
  const std::vector<FlagCase> cases = {
      {"claude", "nofork",
       [](const AgentDetection& d) {
         // An option missing from the help takes away just the ability that depends on it: forking
         // goes, resuming by id stays.
         EXPECT_EQ(d.flag_check->missing, std::vector<std::string>{"--fork-session"});
         EXPECT_FALSE(d.can_fork);
         EXPECT_TRUE(d.resume_by_id);
         EXPECT_TRUE(d.flag_check->modes_unavailable.empty());
       }},
      {"claude", "colour",
       [](const AgentDetection& d) {
         EXPECT_EQ(d.flag_check->error, std::nullopt);
         EXPECT_TRUE(d.flag_check->missing.empty());
         EXPECT_TRUE(d.flag_check->efforts_unavailable.empty());
       }},
      {"claude", "nomarker",
       [](const AgentDetection& d) {
         // The version line lacks the marker that identifies Claude Code, so its help is not
         // judged and the catalogue's abilities are kept.
         EXPECT_EQ(d.flag_check->error,
                   "not checked: \"2.1.3\" is not a version line ZOLT recognises as Claude Code's");
         EXPECT_TRUE(d.can_fork);
       }},
      {"claude", "nohelp",
       [](const AgentDetection& d) {
         EXPECT_EQ(d.flag_check->error, "not checked: the output of `claude --help` could not be read as a help text");
       }},
      {"claude", "exit1-silent",
       [](const AgentDetection& d) {
         // Without a readable version the help is not judged either, and the source says so in
         // place of a version.
         EXPECT_EQ(d.flag_check->error, "not checked: the version could not be read");
         EXPECT_EQ(d.flag_check->source, "`claude --help` of an unknown version");
       }},
      {"claude", "effort-none",
       [](const AgentDetection& d) {
         // The help names the option but no values for it. The efforts are then marked as
         // unchecked, and none is called unavailable.
         EXPECT_TRUE(d.flag_check->efforts_unchecked);
         EXPECT_TRUE(d.flag_check->efforts_unavailable.empty());
       }},
      {"claude", "effort-brackets",
       [](const AgentDetection& d) {
         EXPECT_FALSE(d.flag_check->efforts_unchecked);
         // Two of the five efforts are missing from the listed values. Each gets its own reason,
         // which quotes what the help does list.
         EXPECT_EQ(d.flag_check->efforts_unavailable,
                   (Map{{"max", "`claude --help` does not list max for --effort (it lists low, medium, high)"},
                        {"xhigh", "`claude --help` does not list xhigh for --effort (it lists low, medium, high)"}}));
       }},
      {"claude", "effort-bullets",
       [](const AgentDetection& d) { EXPECT_EQ(d.flag_check->efforts_unavailable.size(), 2u); }},
      {"claude", "effort-parens",
       [](const AgentDetection& d) {
         EXPECT_TRUE(d.flag_check->efforts_unavailable.empty());
         EXPECT_FALSE(d.flag_check->efforts_unchecked);
       }},
      {"codex", "resume-hang",
       [](const AgentDetection& d) {
         // One of the two help texts failing is enough to leave the whole check undone. Nothing is
         // then reported as missing, and the catalogue's abilities stay.
         EXPECT_EQ(d.flag_check->error, "not checked: `codex resume --help` failed (no answer within 1s)");
         EXPECT_TRUE(d.flag_check->missing.empty());
         EXPECT_FALSE(d.flag_check->efforts_unchecked);
         EXPECT_TRUE(d.resume_supported && d.resume_by_id);
       }},
      // Today's codex takes only on-request and never for approvals: the modes keep their sandbox and
      // ask on request; auto, which editAuto would now start alike, never asks.
      {"codex", "",
       [](const AgentDetection& d) {
         using Args = std::vector<std::string>;
         EXPECT_TRUE(d.flag_check->modes_unavailable.empty());
         const Args read_only{"--sandbox=read-only", "--ask-for-approval=on-request"};
         const Args workspace{"--sandbox=workspace-write", "--ask-for-approval=on-request"};
         const Args unasked{"--sandbox=workspace-write", "--ask-for-approval=never"};
         const std::map<std::string, Args> installed{
             {"auto", unasked}, {"editAuto", workspace}, {"manual", read_only}, {"plan", read_only}};
         // The check carries the arguments that fit the installed version, and the next line shows
         // that they replace the catalogue's in the detection itself. For manual, the unlisted
         // untrusted becomes on-request while the read-only sandbox is kept.
         EXPECT_EQ(d.flag_check->mode_args, installed);
         EXPECT_EQ(*d.mode_args, installed);
       }},
      // A version whose help still lists the catalogue's values keeps them.
      {"codex", "old-approvals",
       [](const AgentDetection& d) {
         EXPECT_TRUE(d.flag_check->modes_unavailable.empty());
         // An empty map here means that nothing had to be replaced, so the catalogue's arguments
         // apply.
         EXPECT_TRUE(d.flag_check->mode_args.empty());
         EXPECT_EQ(d.mode_args->at("manual"),
                   (std::vector<std::string>{"--sandbox=read-only", "--ask-for-approval=untrusted"}));
       }},
      // No way to give a mode: it is unavailable with the reason its catalogue arguments got.
      {"codex", "full-access-only",
       [](const AgentDetection& d) {
         EXPECT_TRUE(d.flag_check->mode_args.empty());
         // All four modes need a sandbox value that this help does not list.
         EXPECT_EQ(d.flag_check->modes_unavailable.size(), 4u);
         EXPECT_EQ(d.flag_check->modes_unavailable.at("manual"),
                   "`codex --help` does not list read-only for --sandbox (it lists danger-full-access)");
         // An unavailable mode still shows its catalogue arguments; modes_unavailable is what
         // tells that it cannot be used.
         EXPECT_EQ(d.mode_args->at("manual"),
                   (std::vector<std::string>{"--sandbox=read-only", "--ask-for-approval=untrusted"}));
       }},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    // Any agent but claude sets codex's variable, so a row for a third agent needs this choice
    // extended.
    env.isolate(fake_bin()).set(std::string("FAKE_") + (c.agent == std::string("claude") ? "CLAUDE" : "CODEX") + "_MODE",
                                c.mode);
    const auto d = probe(c.agent);
    // Names the row in the failures reported from inside its check, which do not mention it
    // themselves.
    SCOPED_TRACE(std::string(c.agent) + " " + c.mode);
    // Guards the unchecked access in the rows' checks. A failure ends the whole test, so later
    // rows do not run.
    ASSERT_TRUE(d.flag_check);
    c.check(d);
  }
}

TEST(Detection, ProbesRunInParallel) {
  ScopedEnv env;
  env.isolate(fake_bin());
  for (const char* agent : {"CLAUDE", "CODEX", "GEMINI", "CURSOR_AGENT", "OPENCODE", "COPILOT", "AIDER"}) {
    // The variable names are the agent ids in capitals, with an underscore for the hyphen of
    // cursor-agent.
    env.set(std::string("FAKE_") + agent + "_MODE", "hang");
  }
  // A monotonic clock, so that a change of the system time cannot distort the measurement.
  const auto start = base::monotonic_ms();
  // Seven probes of one second each end after about a second when they overlap. The bound of four
  // seconds leaves room for a slow machine and still rules out one after the other.
  auto detected = detect_agents(kFast);
  const auto took = base::monotonic_ms() - start;
  ASSERT_TRUE(detected);
  ASSERT_EQ(detected->size(), 7u);
  for (const auto& d : *detected) EXPECT_EQ(d.version_error, "no answer within 1s") << d.id;
  EXPECT_LT(took, 4000);  // one after the other would take seven seconds
}

TEST(Detection, JsonHasTheTwentyOneKeysInOrder) {
  ScopedEnv env;
  env.isolate(fake_bin());
  const Json json = detection_to_json(probe("codex"));
  std::vector<std::string> keys;
  // Walks the keys in the order in which they are stored, so the comparison covers their order as
  // well as their names.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "vendor", "path", "version", "versionError", "auth",
                                            "authDetail", "resumeSupported", "noninteractive", "installHint",
                                            "acceptsPrompt", "acceptsBriefFlag", "acceptsModel", "modeArgs", "planNote",
                                            "effortArgs", "resumeById", "namesConversations", "canFork", "flagCheck"}));
  std::vector<std::string> mode_keys, effort_keys, check_keys;
  for (const auto& [key, value] : json["modeArgs"].items()) mode_keys.push_back(key);
  for (const auto& [key, value] : json["effortArgs"].items()) effort_keys.push_back(key);
  for (const auto& [key, value] : json["flagCheck"].items()) check_keys.push_back(key);
  // Alphabetical, not from careful to free: readers must not take a ranking from the order of
  // modes or efforts.
  EXPECT_EQ(mode_keys, (std::vector<std::string>{"auto", "editAuto", "manual", "plan"}));
  EXPECT_EQ(effort_keys, (std::vector<std::string>{"high", "low", "max", "medium", "xhigh"}));
  // The replaced mode arguments are not listed here; they reach the reader through modeArgs.
  EXPECT_EQ(check_keys, (std::vector<std::string>{"source", "error", "modesUnavailable", "effortsUnavailable",
                                                  "effortsUnchecked", "missing"}));
  EXPECT_EQ(json["effortArgs"]["low"], Json::array({"--config=model_reasoning_effort=low"}));
  EXPECT_EQ(json["auth"], "notFound");
  EXPECT_EQ(json["noninteractive"], "codex exec \"<prompt>\"");
  EXPECT_TRUE(json["planNote"].get<std::string>().starts_with("[Plan mode]"));
  // Aider has no modes, no efforts and no help check. These are written as null and not as empty
  // objects, so a reader can tell "does not apply" from "nothing found".
  const Json aider = detection_to_json(probe("aider"));
  EXPECT_TRUE(aider["modeArgs"].is_null());
  EXPECT_TRUE(aider["effortArgs"].is_null());
  EXPECT_TRUE(aider["flagCheck"].is_null());
  EXPECT_TRUE(aider["authDetail"].is_null());
}

}  // namespace
}  // namespace zolt::agents
