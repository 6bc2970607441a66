/*
 * Turns a requested mode or model into the text a session takes, or into an invalid-input error
 * that names the cause. Both functions only compute from their arguments, so a refusal leaves
 * nothing to undo.
 */
#include "chat/session_controls.h"

#include "agents/launch_args.h"
#include "base/app_error.h"
#include "base/code_points.h"

namespace zolt::chat {

namespace {

constexpr std::string_view kPermissionModeFlag = "--permission-mode=";

}  // namespace

Result<std::string> permission_mode_text(const agents::AgentSpec& spec, std::optional<agents::AgentMode> mode) {
  if (!mode) return std::string("default");
  const agents::ArgList* args = spec.mode_arg_list(*mode);
  if (!args) return std::unexpected(AppError::invalid_input(spec.name + " has no permission modes"));
  for (const auto& arg : *args) {
    // A flag with an empty value names no mode.
    if (arg.size() > kPermissionModeFlag.size() && arg.starts_with(kPermissionModeFlag)) {
      // The first matching argument wins: "--permission-mode=plan" gives "plan".
      return arg.substr(kPermissionModeFlag.size());
    }
  }
  return std::unexpected(AppError::invalid_input(spec.name + " cannot switch to that mode while it runs"));
}

Result<std::optional<std::string>> model_setting(const std::optional<std::string>& model) {
  // A missing or blank model is a success that holds no name, which callers must keep apart from
  // the error for a bad name.
  if (!model) return std::optional<std::string>();
  const std::string trimmed(base::trim_unicode_white_space(*model));
  if (trimmed.empty()) return std::optional<std::string>();
  if (!agents::is_model_name(trimmed)) return std::unexpected(AppError::invalid_input("not a model name: " + trimmed));
  return std::optional<std::string>(trimmed);
}

}  // namespace zolt::chat
