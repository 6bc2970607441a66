// Opening the database at start-up, and asking the user what to do when it cannot be opened: start
// with a fresh one (the old file set aside beside it) or quit changing nothing.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "store/connection.h"
#include "store/db_open.h"

namespace zolt::core {

// The dialogs of the question; the real ones go through zenity or kdialog (no window exists yet).
struct DatabaseDialogs {
  // Shows the question; true when the user said yes.
  std::function<bool(const std::string& text)> ask;
  // Shows the fatal message before the program quits.
  std::function<void(const std::string& text)> fatal;
};

DatabaseDialogs native_database_dialogs();

// "ZOLTMIRVA could not open its database. ... No: quit and change nothing."
std::string database_question_text(const store::DbOpenError& error);

// The open connection, or the exit status the program must end with (1) after the user said no or
// a second attempt failed. After a yes the broken file is set aside, a fresh database is opened and
// "db.recreate" is recorded.
std::expected<store::Connection, int> open_database(const std::string& path, const DatabaseDialogs& dialogs,
                                                    const store::DbOpenOptions& options = {});

}  // namespace zolt::core
