/*
 * Holds what checking, installing and showing updates share: reading the user's settings, storing
 * and announcing a status, wording errors and building the updater. A status goes through
 * set_update_status into the state and out as a JSON event; current_update_status reads it back
 * and lays the update mode over it. Settings are loaded from the database at each use, so a change
 * needs no restart.
 */
#include "core/update_state.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/app_state.h"
#include "platform/events.h"
#include "store/database.h"
#include "store/settings.h"
#include "web/app_config.h"

namespace zolt::core {

namespace {

// Joins lambdas into one callable for std::visit. With no catch-all among them, a new UpdateStatus
// alternative does not compile until it gets a case.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// A failed load counts as no settings, so callers fall back to their defaults.
std::map<std::string, Json> user_settings(store::Database& db) {
  auto connection = db.lock();
  auto settings = store::settings_load(*connection, "user");
  return settings ? std::move(*settings) : std::map<std::string, Json>{};
}

// A missing, non-string or empty value gives the fallback, so clearing a setting brings the
// default back.
std::string text_setting(const std::map<std::string, Json>& settings, const char* key, std::string fallback) {
  const auto found = settings.find(key);
  if (found == settings.end() || !found->second.is_string() || found->second.get<std::string>().empty()) {
    return fallback;
  }
  return found->second.get<std::string>();
}

}  // namespace

Json update_status_json(const UpdateStatus& status) {
  // Keys in the order the interface documents them: "state" first.
  Json out = Json::object();
  std::visit(Overloaded{
                 [&](const UpdateOff&) { out = Json{{"state", "off"}, {"why", "setting"}}; },
                 [&](const UpdateIdle&) { out = Json{{"state", "idle"}}; },
                 [&](const UpdateChecking&) { out = Json{{"state", "checking"}}; },
                 [&](const UpdateUpToDate& s) { out = Json{{"state", "upToDate"}, {"checkedMs", s.checked_ms}}; },
                 [&](const UpdateDownloading& s) {
                   out = Json{{"state", "downloading"},
                              {"version", s.version},
                              {"received", s.received},
                              {"total", optional_json(s.total)}};
                 },
                 [&](const UpdateReady& s) {
                   out = Json{{"state", "ready"}, {"version", s.version}, {"notes", optional_json(s.notes)}};
                 },
                 [&](const UpdateFailed& s) { out = Json{{"state", "failed"}, {"message", s.message}}; },
             },
             status);
  return out;
}

UpdateMode update_mode(store::Database& db) {
  const auto settings = user_settings(db);
  const auto found = settings.find("update.mode");
  if (found == settings.end() || !found->second.is_string()) return UpdateMode::Automatic;
  // The comparison minds case: "Manual" with a capital falls through to automatic.
  const auto& value = found->second.get_ref<const std::string&>();
  if (value == "none") return UpdateMode::None;
  if (value == "manual") return UpdateMode::Manual;
  return UpdateMode::Automatic;
}

UpdateStatus current_update_status(AppState& state) {
  std::optional<UpdateStatus> stored;
  {
    std::lock_guard lock(state.updates->status_lock);
    // Copied so that the lock is not held during the database read below.
    stored = state.updates->status;
  }
  // These three win over a mode of none, so a running check or a waiting release stays visible; an
  // up-to-date or failed status is then hidden as off.
  if (stored && (std::holds_alternative<UpdateChecking>(*stored) ||
                 std::holds_alternative<UpdateDownloading>(*stored) || std::holds_alternative<UpdateReady>(*stored))) {
    return *stored;
  }
  if (state.db && update_mode(*state.db) == UpdateMode::None) return UpdateOff{};
  if (!stored) return UpdateIdle{};
  return *stored;
}

void set_update_status(AppState& state, const UpdateStatus& status) {
  {
    std::lock_guard lock(state.updates->status_lock);
    // Stored before the event goes out, so a listener that asks for the status on hearing it does
    // not get the one before.
    state.updates->status = status;
  }
  platform::emit_event("update-changed", update_status_json(status));
}

std::string friendly_update_error(std::string_view error) {
  std::string lower(error);
  // Lowers ASCII letters only, whatever the locale. The needles below must be in lower case to
  // match.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  const auto has = [&](std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return lower.find(needle) != std::string::npos; });
  };
  // The first match wins, so the order matters: "signature request timed out" is reported as a
  // signature problem, not as a missing connection.
  if (has({"release not found", "could not fetch a valid release json"})) {
    return fmt::format("{} found no update information at {}. Try again later.", web::kProductName,
                       web::kProductWebSite);
  }
  if (has({"signature", "minisign", "signed for version"})) {
    return fmt::format("The update's signature does not match {}'s own key, so it was not installed ({}).",
                       web::kProductName, error);
  }
  if (has({"dns", "connect", "timed out", "error sending request"})) {
    return fmt::format("{} could not reach {} to look for updates (no connection?).", web::kProductName,
                       web::kProductWebSite);
  }
  return fmt::format("The update could not be checked or downloaded: {}", error);
}

std::expected<platform::SelfUpdater, std::string> configured_updater(AppState& state) {
  const web::UpdaterConfiguration built_in = web::updater_configuration();
  const auto settings = state.db ? user_settings(*state.db) : std::map<std::string, Json>{};
  platform::UpdaterSettings updater;
  updater.endpoint = text_setting(settings, "update.endpoint", built_in.endpoint);
  updater.public_key = text_setting(settings, "update.publicKey", built_in.public_key);
  updater.require_signed_version = built_in.require_signed_version;
  updater.current_version = web::app_version();
  updater.timeout = std::chrono::seconds(60);
  // Reached when neither the setting nor the built-in configuration gives a key; no updater is
  // built without one.
  if (updater.public_key.empty()) {
    return std::unexpected(std::string("no update key is set up (setting update.publicKey)"));
  }
  return platform::SelfUpdater::build(std::move(updater));
}

}  // namespace zolt::core
