// A throw-away minisign key made with Debian's minisign for one test, and packages signed with it.
#pragma once

#include <cstdlib>
#include <string>

#include "base/base64.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::test {

class SigningKey {
 public:
  SigningKey() {
    ok_ = std::system(
              ("minisign -G -W -p " + dir_ / "key.pub" + " -s " + dir_ / "key.sec" + " >/dev/null 2>&1").c_str()) == 0;
  }
  bool ok() const { return ok_; }
  // The public key as configured: the base64 of the whole key file.
  std::string configured() const { return base::base64_encode(file_text(dir_ / "key.pub")); }
  // The .minisig text of `data`, its trusted comment `comment`; `legacy` signs the data itself
  // instead of its hash.
  std::string sign(const std::string& data, const std::string& comment, bool legacy = false) const {
    const std::string file = dir_.write("package", data);
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + dir_ / "key.sec" + " -m " +
                                file + " -x " + dir_ / "package.minisig" + " -t '" + comment + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return file_text(dir_ / "package.minisig");
  }

 private:
  TempDir dir_;
  bool ok_ = false;
};

}  // namespace zolt::test
