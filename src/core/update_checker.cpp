/*
 * Runs one release check at a time and moves it through the statuses the interface shows. A caller
 * that wins the busy flag makes an updater, asks it for a release, downloads that and parks the
 * package in state.updates->pending, where install_update picks it up. Steps on the way are
 * published by the check itself, the outcome by check_and_download. The background thread takes
 * the same path as a user's request, but only in automatic mode.
 */
#include "core/update_checker.h"

#include <fmt/format.h>

#include <cstdio>
#include <thread>

#include "base/code_points.h"
#include "base/thread.h"
#include "core/app_state.h"
#include "store/audit.h"
#include "store/database.h"
#include "web/app_config.h"

namespace zolt::core {

namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(250);
constexpr auto kCheckEvery = std::chrono::hours(6);

std::uint64_t wall_clock_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return since_epoch.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

// Notes of nothing but white space become nullopt; others are returned untrimmed.
std::optional<std::string> meaningful_notes(const std::string& notes) {
  if (base::trim_unicode_white_space(notes).empty()) return std::nullopt;
  return notes;
}

void record_ready(AppState& state, std::string_view actor, const std::string& version) {
  if (!state.db) return;
  auto connection = state.db->lock();
  (void)store::audit_insert(*connection, actor, "update.ready", std::nullopt,
                            fmt::format("{} {} downloaded, signature checked", web::kProductName, version));
}

std::expected<platform::SelfUpdater, std::string> make_updater(AppState& state) {
  if (state.updates->make_updater) return state.updates->make_updater(state);
  return configured_updater(state);
}

// Reported errors come back as UpdateFailed values, so the caller can store the outcome and clear
// busy in one place.
UpdateStatus check_and_download_once(AppState& state, std::string_view actor) {
  set_update_status(state, UpdateChecking{});
  auto updater = make_updater(state);
  if (!updater) return UpdateFailed{friendly_update_error(updater.error())};
  auto found = updater->check();
  if (!found) return UpdateFailed{friendly_update_error(found.error())};
  if (!*found) return UpdateUpToDate{wall_clock_ms()};

  const platform::ReleaseDescriptor release = **found;
  set_update_status(state, UpdateDownloading{release.version, 0, std::nullopt});
  auto last_event = std::chrono::steady_clock::now();
  std::uint64_t received = 0;
  auto package = updater->download(release, [&](std::size_t length, std::optional<std::uint64_t> total) {
    received += length;
    const auto now = std::chrono::steady_clock::now();
    // Counting comes before this test, so skipped events lose no bytes: chunks of 1000 at 100, 200
    // and 260 ms send one event, with received 3000.
    if (now - last_event < kProgressEvery) return;
    last_event = now;
    set_update_status(state, UpdateDownloading{release.version, received, total});
  });
  if (!package) return UpdateFailed{friendly_update_error(package.error())};

  record_ready(state, actor, release.version);
  {
    // The package has to be in place before the caller publishes UpdateReady, or an install
    // started on that event would find nothing pending.
    std::lock_guard lock(state.updates->pending_lock);
    state.updates->pending = PendingUpdate{release, std::move(*package)};
  }
  return UpdateReady{release.version, meaningful_notes(release.notes)};
}

}  // namespace

UpdateStatus check_and_download(AppState& state, std::string_view actor) {
  // exchange returns the former value: true means another check holds the flag, so this call
  // reports that one's status and must not clear it.
  if (state.updates->busy.exchange(true)) return current_update_status(state);
  {
    std::unique_lock lock(state.updates->status_lock);
    // A release already reported ready ends the call here, so it is not downloaded a second time.
    if (state.updates->status && std::holds_alternative<UpdateReady>(*state.updates->status)) {
      UpdateStatus ready = *state.updates->status;
      lock.unlock();
      state.updates->busy = false;
      return ready;
    }
  }
  const UpdateStatus final_status = check_and_download_once(state, actor);
  set_update_status(state, final_status);
  state.updates->busy = false;
  return final_status;
}

void run_update_checker(AppState& state, std::chrono::seconds first_delay) {
  // sleep_for goes on after a signal for the time still left.
  std::this_thread::sleep_for(first_delay);
  while (true) {
    // The mode is read in each round, so a changed setting counts from the next one.
    if (state.db && update_mode(*state.db) == UpdateMode::Automatic) (void)check_and_download(state, "app");
    std::this_thread::sleep_for(kCheckEvery);
  }
}

void start_update_checker(const std::shared_ptr<AppState>& state) {
  // The copied shared_ptr keeps the state alive for the thread, which never returns.
  auto started = base::start_thread("zolt-updates", [state] { run_update_checker(*state, std::chrono::seconds(60)); });
  if (!started) std::fprintf(stderr, "the update checker did not start\n");
}

}  // namespace zolt::core
