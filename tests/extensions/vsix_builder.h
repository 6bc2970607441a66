// Builds VSIX packages (zip archives) for tests, including the hostile entries a real package must
// never get away with: names that climb out, absolute names and symbolic links.
#pragma once

#include <string>
#include <vector>

namespace zolt::test {

struct VsixEntry {
  enum class Kind { File, Folder, Link };
  std::string name;
  std::string content;  // the link's target for a Link
  Kind kind = Kind::File;
};

// A package.json naming `publisher`.`name`, with `extra` members appended inside the object.
std::string package_json(const std::string& publisher, const std::string& name, const std::string& extra = "");

// The archive's bytes.
std::string build_vsix(const std::vector<VsixEntry>& entries);

// The SHA-256 of `bytes` as lower-case hex.
std::string sha256_hex(const std::string& bytes);

}  // namespace zolt::test
