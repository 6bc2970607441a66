// The update state the interface shows: the stored status, the downloaded release waiting for
// install, and the single-flight flag of checks. Nothing of it is persisted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "platform/self_updater.h"

namespace zolt {
struct AppState;
}
namespace zolt::store {
class Database;
}

namespace zolt::core {

struct UpdateOff {};
struct UpdateIdle {};
struct UpdateChecking {};
struct UpdateUpToDate {
  std::uint64_t checked_ms = 0;
};
struct UpdateDownloading {
  std::string version;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};
struct UpdateReady {
  std::string version;
  std::optional<std::string> notes;
};
struct UpdateFailed {
  std::string message;
};
using UpdateStatus =
    std::variant<UpdateOff, UpdateIdle, UpdateChecking, UpdateUpToDate, UpdateDownloading, UpdateReady, UpdateFailed>;

// {"state": ..., then the variant's keys in order; absent optionals as null}.
Json update_status_json(const UpdateStatus& status);

enum class UpdateMode { Automatic, Manual, None };

struct PendingUpdate {
  platform::ReleaseDescriptor release;
  std::string package;
};

// How the self-updater is made for one check (tests give a loopback server and a test key through the
// settings); the default reads the configuration and the user settings.
using UpdaterFactory = std::function<std::expected<platform::SelfUpdater, std::string>(AppState&)>;
// Starts the installed program in this process's place; never returns in the program itself.
using RestartProgram = std::function<void(const std::string& program)>;

struct UpdateState {
  std::mutex status_lock;
  std::optional<UpdateStatus> status;
  std::mutex pending_lock;
  std::optional<PendingUpdate> pending;
  std::atomic<bool> busy{false};
  UpdaterFactory make_updater;
  RestartProgram restart;
};

// "update.mode" of the user settings, read afresh: "none" and "manual" exactly; anything else is automatic.
UpdateMode update_mode(store::Database& db);

// What update_status answers: the stored status, "idle" for none, "off" while updates are switched off
// (unless a check runs or a release waits).
UpdateStatus current_update_status(AppState& state);

// Stores the status, then sends "update-changed" outside the lock.
void set_update_status(AppState& state, const UpdateStatus& status);

// The message for the user of a failed check, download, signature or install.
std::string friendly_update_error(std::string_view error);

// The updater the configuration and the user settings describe (update.endpoint and update.publicKey
// override the built-in address and key).
std::expected<platform::SelfUpdater, std::string> configured_updater(AppState& state);

}  // namespace zolt::core
