// Saving text into a file atomically, refusing a file that changed on disk since it was loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "workspace/text_file.h"

namespace zolt::workspace {

// The hidden temporary name beside `file_name` for one save: ".", the name, ".", 8 random hex digits and
// ".zolt-tmp"; a long name is shortened so that the whole stays a valid file name.
std::string temp_name_for(std::string_view file_name);

// Encodes `text`, writes it to a temporary file beside `path`, flushes it and renames it into place,
// keeping the old file's permission bits (and owner where allowed). A rename refused for lack of
// permission falls back to rewriting the file in place without following a final link.
Result<FileStat> write_text_file(const std::string& path, std::string_view text, TextEncoding encoding,
                                 std::optional<std::uint64_t> expected_mtime_ms);

// The same save of the entry `name` in the folder open as `dir_fd` (an O_PATH descriptor will do):
// every step acts beneath that folder and never follows a link out of it. `path` names the target
// in answers and errors.
Result<FileStat> write_text_file_at(int dir_fd, const std::string& name, const std::string& path,
                                    std::string_view text, TextEncoding encoding,
                                    std::optional<std::uint64_t> expected_mtime_ms);

}  // namespace zolt::workspace
