// Codex CLI's home folder, the top-level keys of its config.toml and its cached model list, read only,
// turned into what a Codex session offers: the models, the configured effort and sandbox.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/agent_mode.h"
#include "agents/agent_spec.h"
#include "base/json.h"

namespace zolt::agents {

struct CodexModelChoice {
  std::string slug;
  std::string display_name;
  std::string description;
  std::vector<std::string> efforts;
  std::int64_t priority = 0;

  bool operator==(const CodexModelChoice&) const = default;
};

// The value of a top-level key of config.toml (lines before the first table header), quotes and a
// trailing comment removed; nothing when no line before a table sets it.
std::optional<std::string> codex_toml_value(std::string_view text, std::string_view key);

// The listed models of models_cache.json, in file order.
std::vector<CodexModelChoice> codex_model_choices(const Json& cache);

// The known effort names of a "supported_reasoning_levels" array, in order.
std::vector<std::string> codex_effort_levels(const Json& levels);

// CODEX_HOME when set and not empty, else the home folder's ".codex"; nothing without a home.
std::optional<std::string> codex_home();

// The folder of Codex conversation records: "chats/codex" in the data directory.
std::string codex_chats_dir(const std::string& data_dir);

// The capabilities document of a Codex session: {"commands", "effort", "models", "sandbox"}.
Json codex_config(const std::optional<std::string>& home);

// The sandbox mode and the prompt preamble of Codex turns in `mode`.
std::pair<std::optional<std::string>, std::optional<std::string>> codex_mode_settings(
    const AgentSpec& spec, std::optional<AgentMode> mode);

// The effort value Codex turns pass for `effort` (the effort argument without its prefix).
std::optional<std::string> codex_effort_value(const AgentSpec& spec, std::optional<ReasoningEffort> effort);

// The text unchanged, or nothing when `drop` is set or it is absent or blank.
std::optional<std::string> non_blank(const std::optional<std::string>& text, bool drop);

}  // namespace zolt::agents
