// Keeping the user's own files to the user: folders 0700 and files 0600, also when an older start
// left them open to others.
#pragma once

#include <string>

namespace zolt::base {

// Creates the folder (and missing parents) and sets it to 0700 when it is a folder this user owns.
// Failures are left to the caller's next step, which reports them in its own words.
void make_folder_private(const std::string& path);

// Sets an existing regular file that this user owns to 0600; never follows a final link and does
// nothing for a missing file.
void make_file_private(const std::string& path);

}  // namespace zolt::base
