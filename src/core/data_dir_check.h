// Whether the data directory can take a write at all: a full disk otherwise shows only as the odd
// failed save much later, or, at the next start, as an instance that "did not take over".
#pragma once

#include <optional>
#include <string>

namespace zolt::core {

// Writes (and removes) a small file in the folder; answers the system's error when that fails.
std::optional<std::string> data_dir_write_problem(const std::string& data_dir);

// The one notice that names the folder and why nothing can be saved there.
std::string data_dir_unwritable_text(const std::string& data_dir, const std::string& reason);

// What a second start says when the instance that holds the lock could not be reached because the
// folder cannot be written (it had no room to publish where it listens).
std::string data_dir_busy_unwritable_text(const std::string& data_dir, const std::string& reason);

}  // namespace zolt::core
