/*
 * Makes a uniquely named folder and, on destruction, deletes it or keeps it for a look after a
 * failure.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zolt::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so both give /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zolt-test-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
  if (!::mkdtemp(pattern.data())) std::abort();
  m_path = pattern;
}

TempDir::~TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // There is no current test when a folder outlives its test; it is then removed.
  if (info && info->result() && info->result()->Failed()) {
    std::fprintf(stderr, "kept the test folder %s\n", m_path.c_str());
    return;
  }
  std::error_code ignored;
  // Gives back owner rights a test took from the folder, without which remove_all could not empty
  // it.
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  const std::filesystem::path full = std::filesystem::path(m_path) / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full.string();
}

}  // namespace zolt::test
