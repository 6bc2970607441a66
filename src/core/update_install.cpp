/*
 * Takes the downloaded release out of the shared state, verifies and installs it, then hands over
 * to the new program. Window bounds, audit row and instance are left alone until the install has
 * succeeded, so a failure can put the release back and let the app run on.
 */
#include "core/update_install.h"

#include <fmt/format.h>
#include <unistd.h>

#include "core/app_state.h"
#include "core/main_window.h"
#include "core/single_instance.h"
#include "core/update_state.h"
#include "platform/application.h"
#include "store/audit.h"
#include "store/database.h"
#include "web/app_config.h"

namespace zolt::core {

namespace {

std::expected<platform::SelfUpdater, std::string> make_install_updater(AppState& state) {
  if (state.updates->make_updater) return state.updates->make_updater(state);
  return configured_updater(state);
}

std::expected<std::string, std::string> check_and_install(AppState& state, const PendingUpdate& update) {
  auto updater = make_install_updater(state);
  if (!updater) return std::unexpected(updater.error());
  // Must come before install: a package that fails verification does not reach it.
  if (auto verified = updater->verify(update.release, update.package); !verified) {
    return std::unexpected(verified.error());
  }
  if (auto installed = updater->install(update.package); !installed) return std::unexpected(installed.error());
  return updater->install_target();
}

}  // namespace

Result<void> install_update(AppState& state) {
  std::optional<PendingUpdate> taken;
  {
    std::lock_guard lock(state.updates->pending_lock);
    // Swapping under the lock gives the package to one caller; a second call meanwhile finds
    // pending empty and gets the conflict.
    taken.swap(state.updates->pending);
  }
  if (!taken) return std::unexpected(AppError::conflict("No update is ready: check for updates first."));

  auto installed = check_and_install(state, *taken);
  if (!installed) {
    const std::string message = friendly_update_error(installed.error());
    {
      std::lock_guard lock(state.updates->pending_lock);
      state.updates->pending = std::move(taken);
    }
    return std::unexpected(AppError::conflict(message));
  }

  save_window_bounds(state);
  if (state.db) {
    store::audit_record(*state.db, "update.install", std::nullopt,
                        fmt::format("{} restarted in its new version", web::kProductName));
  }
  // Left until the install has succeeded, since after a failure this process goes on running as
  // the instance.
  release_instance(state.data_dir);
  if (state.updates->restart) {
    // A restart hook that returns ends the call in success.
    state.updates->restart(*installed);
    return {};
  }
  platform::restart_application(*installed);
  // The exit steps run on the main thread and the process is replaced; this thread just waits for it.
  while (true) ::pause();
}

}  // namespace zolt::core
