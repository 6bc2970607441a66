// Plugin installs and updates cut short: the process copying one is killed while it copies, then the
// program starts over the same data folder; and an old copy an earlier version left as the only one.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "support/eventually.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1500;

using zolt::test::file_text;
using zolt::test::folder_entries;

class PluginRecovery : public ::testing::Test {
 protected:
  // A plugin with enough files that copying it takes a while; each file names the version.
  void write_plugin(const std::string& version) {
    fs::remove_all(source.path() + "/p");
    fs::create_directories(source.path() + "/p/files");
    std::ofstream(source.path() + "/p/zoltmirva-plugin.json")
        << R"({"id": "big", "name": "Big", "version": ")" + version + R"("})";
    for (int i = 0; i < kFiles; ++i) {
      std::ofstream(source.path() + "/p/files/" + std::to_string(i) + ".txt") << version << '\n';
    }
  }
  base::SpawnOptions install() const {
    base::SpawnOptions options;
    options.argv = {ZOLT_BINARY_DIR "/tests/tools/zolt-invoke", "--data-dir", data.path(), "plugin_install",
                    Json{{"path", source.path() + "/p"}}.dump()};
    return options;
  }
  void start_program() const {
    base::SpawnOptions options;
    options.argv = {ZOLT_BINARY_DIR "/tests/core/lifecycle_start", data.path()};
    const auto run = base::run_capture(options, 60'000);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status.code, 0) << run->err;
  }
  std::string plugins() const { return data.path() + "/plugins"; }

  // The installed copy is one whole version: its manifest and every file of that version.
  void expect_whole_copy(const std::vector<std::string>& versions) {
    const std::string manifest = file_text(plugins() + "/big/zoltmirva-plugin.json");
    std::string version;
    for (const auto& candidate : versions) {
      if (manifest.find('"' + candidate + '"') != std::string::npos) version = candidate;
    }
    ASSERT_FALSE(version.empty()) << manifest;
    for (int i = 0; i < kFiles; i += 97) {
      EXPECT_EQ(file_text(plugins() + "/big/files/" + std::to_string(i) + ".txt"), version + "\n") << i;
    }
    EXPECT_EQ(file_text(plugins() + "/big/files/" + std::to_string(kFiles - 1) + ".txt"), version + "\n");
  }

  test::TempDir source;
  test::TempDir data;
};

TEST_F(PluginRecovery, AKillDuringAnInstallOrUpdateLeavesOneWholeCopyAndNothingElse) {
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "an update" : "a first install");
    fs::remove_all(plugins());
    if (update) {
      write_plugin("1.0");
      const auto first = base::run_capture(install(), 60'000);
      ASSERT_TRUE(first);
      ASSERT_EQ(first->status.code, 0) << first->out << first->err;
    }
    write_plugin("2.0");
    auto started = base::Process::spawn(install());
    ASSERT_TRUE(started);
    // Killed once the copy has begun (or, on a quick machine, after it ended: the start must cope with
    // every moment alike).
    ASSERT_TRUE(test::eventually(
        [&] {
          for (const auto& name : folder_entries(plugins())) {
            if (name.starts_with(".staging-")) return true;
          }
          return started->try_wait().has_value();
        },
        std::chrono::seconds(60)));
    started->kill_group(SIGKILL);
    started->wait();

    start_program();
    const auto left = folder_entries(plugins());
    if (update || left == std::vector<std::string>{"big"}) {
      EXPECT_EQ(left, std::vector<std::string>{"big"});
      expect_whole_copy(update ? std::vector<std::string>{"1.0", "2.0"} : std::vector<std::string>{"2.0"});
    } else {
      EXPECT_EQ(left, std::vector<std::string>{});
    }
  }
}

TEST_F(PluginRecovery, AnOldCopyLeftAsTheOnlyOneByAnEarlierVersionIsPutBack) {
  write_plugin("1.0");
  const auto first = base::run_capture(install(), 60'000);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status.code, 0) << first->err;
  // The older installs moved the copy aside under a name that did not say whose it was.
  fs::rename(plugins() + "/big", plugins() + "/.old-6f1f2a4e-2b7c-4c1d-9a55-0d8e4b9d7c21");
  fs::create_directories(plugins() + "/.staging-1b2c3d4e-0000-4000-8000-000000000000/files");
  start_program();
  EXPECT_EQ(folder_entries(plugins()), std::vector<std::string>{"big"});
  expect_whole_copy({"1.0"});
}

}  // namespace
}  // namespace zolt
