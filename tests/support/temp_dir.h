// TempDir: a fresh folder for one test, removed afterwards unless the test failed.
#pragma once

#include <string>

namespace zolt::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // `relative` inside the folder.
  std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }
  // Writes a file (making its folders) and returns its full path.
  std::string write(const std::string& relative, const std::string& content) const;

 private:
  std::string m_path;
};

}  // namespace zolt::test
