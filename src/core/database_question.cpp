/*
 * Opens the database and, when that fails, lets the user choose between quitting and starting
 * afresh. After a yes the old file is set aside, the same path is opened again and the change is
 * recorded in the new database. A no, or a failure to set aside or reopen, ends in an exit status
 * instead of a connection. The dialogs come in as functions, so the flow does not depend on the
 * native ones.
 */
#include "core/database_question.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/unicode.h"
#include "core/desktop_helpers.h"
#include "store/audit.h"

namespace zolt::core {

namespace {

constexpr int kQuitStatus = 1;

// Gives the last part of the path in printable form: /data/a.db becomes a.db, to which the
// question adds its .broken-<time> ending.
std::string file_name_of(const std::string& path) {
  return base::lossy_utf8(std::filesystem::path(path).filename().string());
}

}  // namespace

DatabaseDialogs native_database_dialogs() {
  return DatabaseDialogs{
      [](const std::string& text) { return show_message_dialog(text, MessageKind::Question); },
      [](const std::string& text) { show_message_dialog(text, MessageKind::Error); },
  };
}

std::string database_question_text(const store::DbOpenError& error) {
  return fmt::format(
      "ZOLTMIRVA could not open its database.\n\nError: {}\n\nDatabase: {}\nBackup taken before migrating: {}\n\n"
      "Yes: start with a fresh, empty database. The current file is kept next to it, renamed to {}.broken-<time>; "
      "docs/architecture/MIGRATIONS.md explains how to restore it or a backup.\n\nNo: quit and change nothing.",
      app_error_message(error.error), base::lossy_utf8(error.path),
      error.backup ? base::lossy_utf8(*error.backup) : std::string("none (no migration was started)"),
      file_name_of(error.path));
}

std::expected<store::Connection, int> open_database(const std::string& path, const DatabaseDialogs& dialogs,
                                                    const store::DbOpenOptions& options) {
  auto opened = store::db_open(path, options);
  if (opened) return std::move(*opened);
  const store::DbOpenError first = std::move(opened).error();
  // The file is set aside only after a yes. With the native dialogs, a question that no program
  // could show counts as a no.
  if (!dialogs.ask(database_question_text(first))) return std::unexpected(kQuitStatus);

  auto set_aside = store::set_aside_database(path);
  if (!set_aside) {
    // The error is the one from setting aside, but the backup is the first attempt's, so the user
    // still learns where it lies.
    dialogs.fatal(store::db_fatal_error_text(store::DbOpenError{path, set_aside.error(), first.backup}));
    return std::unexpected(kQuitStatus);
  }
  auto fresh = store::db_open(path, options);
  if (!fresh) {
    dialogs.fatal(store::db_fatal_error_text(fresh.error()));
    return std::unexpected(kQuitStatus);
  }
  // Setting aside can succeed without naming a file, hence the second test: *set_aside is the
  // optional, **set_aside the path in it. The audit row below is optional too; failing to write it
  // does not cost the user the fresh database.
  const std::string kept = *set_aside ? base::lossy_utf8(**set_aside) : std::string("(none)");
  (void)store::audit_insert(*fresh, "app", "db.recreate", base::lossy_utf8(path),
                            fmt::format("{}; previous database kept at {}", app_error_message(first.error), kept));
  return std::move(*fresh);
}

}  // namespace zolt::core
