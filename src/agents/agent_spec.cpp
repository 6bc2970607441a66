/*
 * Holds one record per agent program and answers lookups on them, and separately works out where
 * programs may be installed and finds them there. The records are built on the first request and
 * then shared read-only, so callers can keep pointers into them. The folder list is made from the
 * environment and handed to the program search by the caller; the search itself reads no
 * environment. An optional field left unset in a record means the agent lacks that feature, and
 * the helpers then answer with nothing.
 */
#include "agents/agent_spec.h"

#include <sys/stat.h>

#include <cstdlib>

namespace zolt::agents {

namespace {

// Records are pushed in the order callers see them, so moving a block changes the catalogue order.
// Each local is moved from by its push_back and must not be read afterwards.
std::vector<AgentSpec> build_catalogue() {
  std::vector<AgentSpec> out;

  AgentSpec claude;
  claude.prompt_style = {PromptStyle::Kind::Positional, {}};
  claude.id = "claude";
  claude.name = "Claude Code";
  claude.vendor = "Anthropic";
  claude.executables = {"claude"};
  claude.sign_in_files = {".claude/.credentials.json"};
  claude.key_vars = {"ANTHROPIC_API_KEY"};
  claude.install_hint = "npm install -g @anthropic-ai/claude-code";
  claude.resume_last_args = ArgList{"--continue"};
  claude.noninteractive_example = "claude -p \"<prompt>\"";
  claude.brief_flag = "--append-system-prompt";
  claude.name_flag = "--name";
  claude.model_flag = "--model";
  // The position selects the mode, not the text: index 1 is EditAuto, which this program calls
  // acceptEdits.
  claude.mode_args = std::array<ArgList, 4>{ArgList{"--permission-mode=manual"}, ArgList{"--permission-mode=acceptEdits"},
                                           ArgList{"--permission-mode=plan"}, ArgList{"--permission-mode=auto"}};
  // The prefix carries its own "=", because effort_arg only joins the two parts: "--effort=" and
  // "high" give "--effort=high".
  claude.effort = EffortSetting{"--effort=", {"low", "medium", "high", "xhigh", "max"}};
  claude.session_id_flag = "--session-id";
  claude.resume_by_id_flag = "--resume";
  claude.fork_flag = "--fork-session";
  claude.settings_flag = "--settings";
  claude.version_marker = "(Claude Code)";
  claude.help_probes = std::vector<ArgList>{{"--help"}};
  out.push_back(std::move(claude));

  AgentSpec codex;
  codex.prompt_style = {PromptStyle::Kind::Positional, {}};
  codex.id = "codex";
  codex.name = "Codex CLI";
  codex.vendor = "OpenAI";
  codex.executables = {"codex"};
  codex.sign_in_files = {".codex/auth.json"};
  codex.key_vars = {"OPENAI_API_KEY"};
  codex.install_hint = "npm install -g @openai/codex";
  codex.resume_last_args = ArgList{"resume", "--last"};
  codex.noninteractive_example = "codex exec \"<prompt>\"";
  codex.model_flag = "--model";
  // Manual and Plan pass identical arguments here, so only plan_note tells the two apart; dropping
  // the note would make Plan behave as Manual.
  codex.mode_args = std::array<ArgList, 4>{
      ArgList{"--sandbox=read-only", "--ask-for-approval=untrusted"},
      ArgList{"--sandbox=workspace-write", "--ask-for-approval=untrusted"},
      ArgList{"--sandbox=read-only", "--ask-for-approval=untrusted"},
      ArgList{"--sandbox=workspace-write", "--ask-for-approval=on-request"}};
  // Newer versions (0.177 and later) take only "on-request" and "never" for approvals. With the
  // sandbox kept as it is, "on-request" still lets nothing leave it without the user's yes: manual and
  // plan stay read-only, editAuto writes only inside the workspace. That is what auto passes, so there
  // auto never asks instead (the sandbox still holds, its refusals go back to the model).
  codex.mode_alternatives = {
      std::vector<ArgList>{{"--sandbox=read-only", "--ask-for-approval=on-request"}},
      std::vector<ArgList>{{"--sandbox=workspace-write", "--ask-for-approval=on-request"}},
      std::vector<ArgList>{{"--sandbox=read-only", "--ask-for-approval=on-request"}},
      std::vector<ArgList>{{"--sandbox=workspace-write", "--ask-for-approval=never"}}};
  codex.plan_note =
      "[Plan mode] Investigate and reply with an implementation plan (architecture decisions, file changes, order, "
      "risks, scope, tests). Do not change files.";
  // The value is also used without the prefix, by codex_effort_value, so the key name has to stay
  // in the prefix.
  codex.effort = EffortSetting{"--config=model_reasoning_effort=", {"low", "medium", "high", "xhigh", "max"}};
  // Without a leading "-" this is a subcommand, unlike the option used in the record above.
  codex.resume_by_id_flag = "resume";
  codex.version_marker = "codex-cli";
  // Two separate help calls: the general one, and that of the resume subcommand which both resume
  // settings rely on.
  codex.help_probes = std::vector<ArgList>{{"--help"}, {"resume", "--help"}};
  codex.embedded_flag = "--no-daemon";
  out.push_back(std::move(codex));

  AgentSpec gemini;
  gemini.prompt_style = {PromptStyle::Kind::Flag, "--prompt-interactive"};
  gemini.id = "gemini";
  gemini.name = "Gemini CLI";
  gemini.vendor = "Google";
  gemini.executables = {"gemini"};
  gemini.sign_in_files = {".gemini/oauth_creds.json"};
  gemini.key_vars = {"GEMINI_API_KEY", "GOOGLE_API_KEY"};
  gemini.install_hint = "npm install -g @google/gemini-cli";
  gemini.noninteractive_example = "gemini -p \"<prompt>\"";
  gemini.model_flag = "--model";
  gemini.version_marker = "";
  gemini.help_probes = std::vector<ArgList>{{"--help"}};
  gemini.session_trust_flag = "--skip-trust";
  out.push_back(std::move(gemini));

  // No modes, effort or help probes are set for this agent, so mode_args gives an empty selection
  // and effort_arg gives nothing.
  AgentSpec cursor;
  cursor.prompt_style = {PromptStyle::Kind::Positional, {}};
  cursor.id = "cursor-agent";
  cursor.name = "Cursor Agent";
  cursor.vendor = "Anysphere";
  cursor.executables = {"cursor-agent"};
  cursor.key_vars = {"CURSOR_API_KEY"};
  cursor.install_hint = "install Cursor Agent with the instructions on the Cursor CLI installation page, https://cursor.com/cli";
  cursor.noninteractive_example = "cursor-agent -p \"<prompt>\"";
  cursor.model_flag = "--model";
  out.push_back(std::move(cursor));

  AgentSpec opencode;
  opencode.prompt_style = {PromptStyle::Kind::Flag, "--prompt"};
  opencode.id = "opencode";
  opencode.name = "OpenCode";
  opencode.vendor = "SST";
  opencode.executables = {"opencode"};
  opencode.install_hint = "npm install -g opencode-ai";
  opencode.noninteractive_example = "opencode run \"<prompt>\"";
  // "-m, --model <provider/model>": whether the installed version takes it is read from its help.
  opencode.model_flag = "--model";
  opencode.version_marker = "";
  opencode.help_probes = std::vector<ArgList>{{"--help"}};
  out.push_back(std::move(opencode));

  AgentSpec copilot;
  copilot.prompt_style = {PromptStyle::Kind::Flag, "--interactive"};
  copilot.id = "copilot";
  copilot.name = "GitHub Copilot CLI";
  copilot.vendor = "GitHub";
  copilot.executables = {"copilot"};
  copilot.key_vars = {"GH_TOKEN", "GITHUB_TOKEN"};
  copilot.install_hint = "npm install -g @github/copilot";
  copilot.noninteractive_example = "copilot -p \"<prompt>\"";
  copilot.model_flag = "--model";
  out.push_back(std::move(copilot));

  AgentSpec aider;
  // With Kind::None there is no way to pass a first message at an interactive start; the one-shot
  // example below is a different kind of start.
  aider.prompt_style = {PromptStyle::Kind::None, {}};
  aider.id = "aider";
  aider.name = "Aider";
  aider.vendor = "Aider";
  aider.executables = {"aider"};
  aider.key_vars = {"ANTHROPIC_API_KEY", "OPENAI_API_KEY"};
  aider.install_hint = "python -m pip install aider-install && aider-install";
  aider.noninteractive_example = "aider --message \"<prompt>\"";
  aider.model_flag = "--model";
  out.push_back(std::move(aider));

  // Runs over the finished list, so a new record gets its version arguments without a line of its
  // own; a value set in a block above would be overwritten here.
  for (auto& spec : out) spec.version_args = {"--version"};
  return out;
}

// Keeps an unset variable (nothing) apart from one set to an empty text, and copies the value so
// that it does not depend on the environment's storage.
std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

// The function-local static is built once, even when threads make the first call together, and is
// never changed, so references and pointers into it hold until the program ends.
const std::vector<AgentSpec>& agent_catalogue() {
  static const std::vector<AgentSpec> catalogue = build_catalogue();
  return catalogue;
}

// The arguments are copied, so a caller may append to them without touching the catalogue. The
// note is filled for Plan only, and stays empty when the record has none.
ModeSelection mode_args(const AgentSpec& spec, AgentMode mode) {
  ModeSelection selection;
  if (const ArgList* args = spec.mode_arg_list(mode)) selection.args = *args;
  if (mode == AgentMode::Plan) selection.note = spec.plan_note;
  return selection;
}

// The comparison is exact and case-sensitive. The pointer leads into the shared catalogue and must
// not be deleted.
const AgentSpec* agent_spec(std::string_view id) {
  for (const auto& spec : agent_catalogue()) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

std::vector<std::string> agent_search_dirs() {
  std::vector<std::string> dirs;
  if (auto path = env_var("PATH")) {
    std::string_view rest = *path;
    // For "/usr/bin::bin:/opt" this keeps "/usr/bin" and "/opt" and drops the empty and the
    // relative entry. The last entry has no colon, so the loop must stop before remove_prefix:
    // npos + 1 wraps to 0, which would remove nothing and repeat forever.
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && entry.front() == '/') dirs.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // HOME is a fallback only: when both variables are set, USERPROFILE alone decides the home
  // folder.
  auto home = env_var("USERPROFILE");
  if (!home) home = env_var("HOME");
  if (home) {
    for (const char* sub : {"/.local/bin", "/.cargo/bin", "/scoop/shims", "/.bun/bin"}) dirs.push_back(*home + sub);
  }
  // These folders do not depend on a home folder being found. Nothing here tests whether a folder
  // exists or is listed twice; a missing one simply yields no match in find_program.
  if (auto appdata = env_var("APPDATA")) dirs.push_back(*appdata + "/npm");
  if (auto local = env_var("LOCALAPPDATA")) {
    dirs.push_back(*local + "/Microsoft/WinGet/Links");
    dirs.push_back(*local + "/Programs/cursor-agent");
  }
  return dirs;
}

std::optional<std::string> find_program(std::string_view name, const std::vector<std::string>& dirs) {
  if (name.empty()) return std::nullopt;
  for (const auto& dir : dirs) {
    std::string candidate;
    if (name.front() == '/') {
      candidate = std::string(name);
    } else {
      if (dir.empty() || dir.front() != '/') continue;
      candidate = dir;
      // Adds a separator only where needed: "/opt/bin" and "/opt/bin/" both lead to
      // "/opt/bin/codex".
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
    }
    struct stat info{};
    // A failed stat or a directory of that name does not end the search; the next folder is tried.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
  }
  return std::nullopt;
}

}  // namespace zolt::agents
