// Reading a whole file in a test, where a missing file should fail the comparison, not the test run.
#pragma once

#include <string>

#include "base/atomic_file.h"

namespace zolt::test {

// The bytes of the file at `path`, or "" when it cannot be read.
inline std::string file_text(const std::string& path) { return base::read_file(path).value_or(""); }

}  // namespace zolt::test
