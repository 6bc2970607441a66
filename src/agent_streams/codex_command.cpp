/*
 * Builds the arguments and the standard-input text of one turn from the session's settings. The
 * order counts: the resume id directly follows its subcommand, and the closing dash stays last,
 * behind the extra arguments.
 */
#include "agent_streams/codex_command.h"

#include "base/unicode.h"

namespace zolt::agent_streams {

std::vector<std::string> codex_exec_args(const CodexSettings& settings,
                                         const std::optional<std::string>& conversation_id,
                                         const std::vector<std::string>& image_paths) {
  std::vector<std::string> args{"exec"};
  if (conversation_id) {
    args.push_back("resume");
    args.push_back(*conversation_id);
  }
  if (!image_paths.empty()) {
    // One argument carries all paths, so a.png and b.png become --image=a.png,b.png.
    std::string images = "--image=";
    for (std::size_t i = 0; i < image_paths.size(); ++i) {
      if (i > 0) images += ",";
      images += base::lossy_utf8(image_paths[i]);
    }
    args.push_back(std::move(images));
  }
  args.push_back("--json");
  args.push_back("--skip-git-repo-check");
  if (settings.model) args.push_back("--model=" + *settings.model);
  if (settings.reasoning_effort) args.push_back("--config=model_reasoning_effort=" + *settings.reasoning_effort);
  // The inner quotes make the value a TOML string: read-only is passed as
  // sandbox_mode="read-only".
  if (settings.sandbox_mode) args.push_back("--config=sandbox_mode=\"" + *settings.sandbox_mode + "\"");
  // A chat turn has nobody at a terminal to answer an approval prompt.
  args.push_back("--config=approval_policy=\"never\"");
  args.insert(args.end(), settings.extra_args.begin(), settings.extra_args.end());
  args.push_back("-");
  return args;
}

std::string codex_prompt(const CodexSettings& settings, const std::string& text) {
  // A preamble that is set but empty still puts the blank line before the text.
  if (!settings.prompt_preamble) return text;
  return *settings.prompt_preamble + "\n\n" + text;
}

}  // namespace zolt::agent_streams
