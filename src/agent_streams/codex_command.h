// The argument list and the prompt of one `codex exec` turn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent_streams/codex_settings.h"

namespace zolt::agent_streams {

// The arguments after the program's base arguments, from "exec" to the closing "-" (the prompt then
// comes on standard input). `image_paths` are the files of this turn's images, in their order.
std::vector<std::string> codex_exec_args(const CodexSettings& settings,
                                         const std::optional<std::string>& conversation_id,
                                         const std::vector<std::string>& image_paths);

// The text written to the turn's standard input: the preamble and a blank line when there is one.
std::string codex_prompt(const CodexSettings& settings, const std::string& text);

}  // namespace zolt::agent_streams
