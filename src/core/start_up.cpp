#include "core/start_up.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/child_guard.h"
#include "base/private_files.h"
#include "core/crash_repair.h"
#include "core/data_dir_check.h"
#include "core/data_dir_lock.h"
#include "core/single_instance.h"
#include "extensions/install_extension.h"
#include "plugins/plugin_install.h"

namespace zolt::core {

std::string process_groups_folder(const std::string& data_dir) {
  return data_dir + "/process-groups";
}

OpenedDataDir open_data_dir(const std::string& data_dir, const std::optional<std::string>& open_path,
                            const DatabaseDialogs& dialogs, int lock_wait_ms) {
  // A second start with the same data directory hands its folder over and ends here.
  if (knock_running_instance(data_dir, open_path)) std::exit(0);

  // The folder holds the database, the audit log and the instance token: the user's alone.
  base::make_folder_private(data_dir);
  auto lock = lock_data_dir(data_dir, lock_wait_ms);
  if (!lock && lock.error().busy) {
    // Another instance is alive but did not take this start: running beside it would repair (and
    // so break) the rows it is writing. When the folder cannot be written, that is why it could not
    // be reached (it had no room to say where it listens), and the user has to hear that instead.
    const auto problem = data_dir_write_problem(data_dir);
    dialogs.fatal(problem ? data_dir_busy_unwritable_text(data_dir, *problem) : data_dir_busy_text(data_dir));
    std::exit(1);
  }
  if (!lock) {
    // Without the lock nothing keeps a second start from migrating the same database at the same time.
    dialogs.fatal(data_dir_lock_failed_text(data_dir, lock.error().text));
    std::exit(1);
  }

  auto opened = open_database(data_dir + "/zolt.db", dialogs);
  if (!opened) std::exit(opened.error());
  OpenedDataDir result{std::move(*opened), lock.has_value(), std::nullopt};
  if (auto problem = data_dir_write_problem(data_dir)) result.notice = data_dir_unwritable_text(data_dir, *problem);
  // Without the lock nothing proves that no other instance is writing these rows, so they stay.
  if (result.locked) {
    hold_data_dir_lock(std::move(*lock));
    // Groups an earlier run left behind when its supervisor died with it; then this run's are kept there.
    const std::string groups = process_groups_folder(data_dir);
    (void)base::sweep_recorded_groups(groups);
    base::child_guard_record_in(groups);
    repair_after_crash(result.connection);
    // No install runs yet: whatever an interrupted one left beside the installed copies goes now.
    plugins::sweep_plugin_leftovers(data_dir + "/plugins");
    extensions::sweep_extension_leftovers(data_dir + "/extensions");
  }
  return result;
}

}  // namespace zolt::core
