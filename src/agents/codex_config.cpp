/*
 * Reads the user's Codex settings and cached model list from the home folder and turns them into
 * one JSON description of the models, effort and sandbox on offer. Files that are absent or cannot
 * be parsed count as empty, so the description is still built, with nulls and a plain default
 * entry. The parsing steps take text or JSON and touch no files, which keeps them usable apart
 * from the reading. The remaining helpers derive single Codex values from a catalogue record and a
 * chosen mode or effort.
 */
#include "agents/codex_config.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "agents/detail/text.h"
#include "agents/detection.h"
#include "agents/launch_args.h"
#include "base/atomic_file.h"

namespace zolt::agents {

namespace {

// Removes whole runs of either quote kind from both ends without pairing them. The empty tests
// come first because a text of quotes alone shrinks to nothing, and front() or back() may not be
// called then.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

bool is_known_effort(std::string_view text) { return effort_from_name(text).has_value(); }

// The ranges are spelled out so that the result does not depend on the locale. An empty text is
// refused explicitly, since all_of would accept it.
bool is_ascii_alnum_text(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// No home folder, a failed read and an empty file all give the same empty text, so callers need
// only one test.
std::string read_text_or_empty(const std::optional<std::string>& home, const char* name) {
  if (!home) return {};
  auto text = base::read_file(*home + "/" + name);
  return text ? std::move(*text) : std::string{};
}

std::vector<CodexModelChoice> cached_models(const std::optional<std::string>& home) {
  const std::string text = read_text_or_empty(home, "models_cache.json");
  if (text.empty()) return {};
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next line
  // turns into an empty list.
  const Json cache = Json::parse(text, nullptr, false);
  if (cache.is_discarded()) return {};
  auto models = codex_model_choices(cache);
  // Lower priority numbers come first. The sort is stable, so models with equal priority,
  // including those without one, keep the order of the file.
  std::stable_sort(models.begin(), models.end(),
                   [](const CodexModelChoice& a, const CodexModelChoice& b) { return a.priority < b.priority; });
  return models;
}

}  // namespace

// A line scan for top-level keys, not a full TOML parser: it stops at the first line opening with
// "[", since later keys belong to a table, and the first match wins. The line model = "abc" # note
// gives abc.
std::optional<std::string> codex_toml_value(std::string_view text, std::string_view key) {
  for (auto line : detail::split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto trimmed = detail::trim(line);
    if (trimmed.starts_with("[")) return std::nullopt;
    if (!trimmed.starts_with(key)) continue;
    const auto rest = detail::trim_start(trimmed.substr(key.size()));
    // The prefix test alone is not enough: looking for "model" also meets "model_reasoning_effort
    // = ...", whose remainder starts with "_" and is passed over here.
    if (!rest.starts_with("=")) continue;
    std::string_view value = rest.substr(1);
    value = value.substr(0, value.find('#'));
    return std::string(strip_quotes(detail::trim(value)));
  }
  return std::nullopt;
}

// Keeps the listed order and drops names that have no ReasoningEffort, so each returned name can
// be turned back with effort_from_name.
std::vector<std::string> codex_effort_levels(const Json& levels) {
  std::vector<std::string> efforts;
  if (!levels.is_array()) return efforts;
  for (const auto& level : levels) {
    if (!level.is_object()) continue;
    const auto effort = level.find("effort");
    if (effort == level.end() || !effort->is_string()) continue;
    const auto& name = effort->get_ref<const std::string&>();
    if (is_known_effort(name)) efforts.push_back(name);
  }
  return efforts;
}

// An entry needs the visibility "list" and a slug that is not empty; one that fails is skipped
// without losing the others. The other fields are optional and have fallbacks.
std::vector<CodexModelChoice> codex_model_choices(const Json& cache) {
  std::vector<CodexModelChoice> choices;
  if (!cache.is_object()) return choices;
  const auto models = cache.find("models");
  if (models == cache.end() || !models->is_array()) return choices;
  for (const auto& model : *models) {
    if (!model.is_object()) continue;
    const auto visibility = model.find("visibility");
    // Needs no type test: a value that is not a string just compares unequal to "list".
    if (visibility == model.end() || *visibility != "list") continue;
    const auto slug = model.find("slug");
    if (slug == model.end() || !slug->is_string() || slug->get_ref<const std::string&>().empty()) continue;
    CodexModelChoice choice;
    choice.slug = slug->get<std::string>();
    const auto display = model.find("display_name");
    choice.display_name = display != model.end() && display->is_string() && !display->get_ref<const std::string&>().empty()
                              ? display->get<std::string>()
                              : choice.slug;
    const auto description = model.find("description");
    if (description != model.end() && description->is_string()) choice.description = description->get<std::string>();
    const auto levels = model.find("supported_reasoning_levels");
    if (levels != model.end()) choice.efforts = codex_effort_levels(*levels);
    const auto priority = model.find("priority");
    // Models without a usable priority sort last.
    choice.priority = std::numeric_limits<std::int64_t>::max();
    // The parser stores non-negative integers as unsigned. One above the signed maximum keeps the
    // sort-last value, because a plain conversion would wrap, turning 18446744073709551615 into -1
    // and putting that model first. Fractions and texts sort last too.
    if (priority != model.end() && priority->is_number_integer()) {
      if (priority->is_number_unsigned()) {
        const auto value = priority->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          choice.priority = static_cast<std::int64_t>(value);
        }
      } else {
        choice.priority = priority->get<std::int64_t>();
      }
    }
    choices.push_back(std::move(choice));
  }
  return choices;
}

std::optional<std::string> codex_home() { return agent_config_folder("CODEX_HOME", ".codex"); }

std::string codex_chats_dir(const std::string& data_dir) { return data_dir + "/chats/codex"; }

Json codex_config(const std::optional<std::string>& home) {
  const std::string toml = read_text_or_empty(home, "config.toml");
  auto model = codex_toml_value(toml, "model");
  // A configured name that is_model_name refuses is treated as if no model were set.
  if (model && !is_model_name(*model)) model.reset();
  const auto models = cached_models(home);

  // The default entry has the value "default" in both cases. Its effort levels have three states:
  // the key is missing when no model is set, null when the set model is not in the cache, and a
  // list otherwise.
  Json fallback = Json::object();
  if (!model) {
    fallback = Json{{"description", "Default model · the one Codex picks"}, {"displayName", "Default"},
                    {"value", "default"}};
  } else {
    const auto found = std::find_if(models.begin(), models.end(),
                                    [&](const CodexModelChoice& choice) { return choice.slug == *model; });
    const std::string shown = found != models.end() ? found->display_name : *model;
    fallback = Json{{"description", fmt::format("{} · the model your Codex config sets", shown)},
                    {"displayName", "Default"},
                    {"supportedEffortLevels", found != models.end() ? Json(found->efforts) : Json(nullptr)},
                    {"value", "default"}};
  }
  // The default entry goes first, ahead of the priority order. A configured model that is cached
  // appears again under its own slug.
  Json choices = Json::array({fallback});
  for (const auto& choice : models) {
    const std::string description =
        choice.description.empty() ? choice.display_name : fmt::format("{} · {}", choice.display_name, choice.description);
    choices.push_back(Json{{"description", description},
                           {"displayName", choice.display_name},
                           {"supportedEffortLevels", choice.efforts},
                           {"value", choice.slug}});
  }

  const auto effort = codex_toml_value(toml, "model_reasoning_effort");
  const auto sandbox = codex_toml_value(toml, "sandbox_mode");
  const bool known_sandbox =
      sandbox && (*sandbox == "danger-full-access" || *sandbox == "workspace-write" || *sandbox == "read-only");
  Json out = Json::object();
  out["commands"] = Json::array();
  // Looser than the effort lists of the models: any run of ASCII letters and digits passes, even a
  // level this program has no enum value for, while "x-high" becomes null.
  out["effort"] = effort && is_ascii_alnum_text(*effort) ? Json(*effort) : Json(nullptr);
  out["models"] = std::move(choices);
  out["sandbox"] = known_sandbox ? Json(*sandbox) : Json(nullptr);
  return out;
}

// Takes the sandbox value out of the catalogue arguments instead of keeping a second table, so
// both follow the same record. The approval argument is not returned. Only Plan adds a preamble.
std::pair<std::optional<std::string>, std::optional<std::string>> codex_mode_settings(
    const AgentSpec& spec, std::optional<AgentMode> mode) {
  if (!mode || !spec.mode_args) return {std::nullopt, std::nullopt};
  std::optional<std::string> sandbox;
  for (const auto& arg : *spec.mode_arg_list(*mode)) {
    if (arg.starts_with("--sandbox=")) {
      // 10 is the length of "--sandbox=", so "--sandbox=read-only" leaves "read-only"; the two
      // must change together.
      sandbox = arg.substr(10);
      break;
    }
  }
  std::optional<std::string> preamble;
  if (*mode == AgentMode::Plan) preamble = spec.plan_note;
  return {sandbox, preamble};
}

// Gives the bare value, such as "high", where effort_arg would put the command-line prefix in
// front.
std::optional<std::string> codex_effort_value(const AgentSpec& spec, std::optional<ReasoningEffort> effort) {
  if (!effort || !spec.effort) return std::nullopt;
  return spec.effort->values[index_of(*effort)];
}

// Trimming serves only the test for blank text: " a " is returned with its spaces, while "  "
// gives nothing.
std::optional<std::string> non_blank(const std::optional<std::string>& text, bool drop) {
  if (drop || !text || detail::trim(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace zolt::agents
