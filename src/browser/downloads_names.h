// Where a Browser pane's download lands: a safe base name of what the page suggested, in the one download
// folder, under a name that is free. The name is claimed by creating the file exclusively without
// following links, so neither an existing file nor a link planted at the name is ever written through.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace zolt::browser {

// How many " (n)" names are tried after the plain one.
inline constexpr int kDownloadNameTries = 999;

// The last name of the suggestion read as a path ("download" when it has none, or ends in "." or "..");
// folders in it are never followed. Invalid UTF-8 becomes U+FFFD.
std::string download_base_name(std::string_view suggested);

// {stem, extension}: split at the last "." unless that dot is the first character.
std::pair<std::string, std::string> split_extension(const std::string& name);

// The candidate name for try `n` (0: the name itself, else "stem (n).ext").
std::string download_candidate(const std::string& base_name, int n);

// Creates the folder when missing, then claims the first free candidate (created empty, O_EXCL and
// O_NOFOLLOW, mode 0666 before the umask) and answers its full path. Past 999 clashes the download
// fails (AlreadyExists) instead of overwriting the plain name.
Result<std::string> claim_download_path(const std::string& folder, const std::string& base_name);

// Removes a claimed file that a failed download left empty; anything else at the path stays.
void release_empty_download(const std::string& path);

}  // namespace zolt::browser
