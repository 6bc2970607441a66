// What the chat controls send or store for a mode, an effort or a model, worked out from the catalogue
// before any session is touched.
#pragma once

#include <optional>
#include <string>

#include "agents/agent_mode.h"
#include "agents/agent_spec.h"
#include "base/result.h"

namespace zolt::chat {

// The permission mode a running Claude Code session is switched to: "default" without a mode, else
// the value of the mode's "--permission-mode=" argument. Refused for an agent without modes, or a
// mode that has no such argument.
Result<std::string> permission_mode_text(const agents::AgentSpec& spec, std::optional<agents::AgentMode> mode);

// The model name of a set-model request, trimmed; nothing for a blank or missing one. A name that is
// not a model name is refused.
Result<std::optional<std::string>> model_setting(const std::optional<std::string>& model);

}  // namespace zolt::chat
