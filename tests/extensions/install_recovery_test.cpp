// Installs and updates cut short: the process doing one is killed while its package is still coming,
// then the program starts over the same data folder; and the leftovers a kill at each later step leaves,
// put right by the start's sweep.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "extensions/fake_registry.h"
#include "extensions/install_extension.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"

namespace zolt::extensions {
namespace {

namespace fs = std::filesystem;

// The same manifest is served by the fake registry and written to disk by hand. Its publisher and
// name give the id pub.ext, which is also the folder name the tests look for.
Json versioned_package(const std::string& version) {
  return {{"publisher", "pub"}, {"name", "ext"}, {"version", version}, {"displayName", "Ext"}};
}

using zolt::test::file_text;
using zolt::test::folder_entries;

// Installs and starts run as separate processes over one data folder. An install can therefore be
// killed without taking the test down, and what one process passes to the next is what lies on
// disk.
class InstallRecovery : public ::testing::Test {
 protected:
  // Both versions are on offer, and the text of main.js names its version, so a test can tell from
  // the file which copy survived.
  InstallRecovery() {
    Json catalogue = Json::array();
    for (const std::string version : {"1.0.0", "2.0.0"}) {
      catalogue.push_back(
          {{"namespace", "pub"},
           {"name", "ext"},
           {"version", version},
           {"files",
            {{"extension/package.json", versioned_package(version)}, {"extension/main.js", "// version " + version + "\n"}}}});
    }
    registry.catalogue(catalogue);
    // The installs run in child processes, so the registry's address reaches them through the
    // environment and not through a call.
    env.set("ZOLT_OPENVSX_URL", registry.api());
  }

  // Builds the command without running it: the caller either runs it to its end or spawns it to
  // kill it midway.
  base::SpawnOptions invoke(const std::string& command, const Json& args) const {
    base::SpawnOptions options;
    options.argv = {ZOLT_BINARY_DIR "/tests/tools/zolt-invoke", "--data-dir", data.path(), command, args.dump()};
    return options;
  }
  // A start of the program over the data folder, up to where it is ready.
  void start_program() const {
    base::SpawnOptions options;
    options.argv = {ZOLT_BINARY_DIR "/tests/core/lifecycle_start", data.path()};
    const auto run = base::run_capture(options, 60'000);
    // A failed ASSERT returns from this helper only. The calling test goes on to its own checks,
    // which then fail as well.
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status.code, 0) << run->err;
  }
  std::string folder() const { return data.path() + "/extensions"; }

  test::FakeRegistry registry;
  zolt::test::ScopedEnv env;
  zolt::test::TempDir data;
};

// The update round has 1.0.0 to keep, while the first install has nothing and must end with an
// empty folder.
TEST_F(InstallRecovery, AKillDuringTheDownloadLeavesTheInstalledCopyAndNothingElse) {
  for (const bool update : {true, false}) {
    SCOPED_TRACE(update ? "an update" : "a first install");
    fs::remove_all(folder());
    // Both rounds share the registry, so its faults are emptied to let the install of 1.0.0 run to
    // its end.
    registry.faults(Json::object());
    if (update) {
      const auto first = base::run_capture(invoke("ext_install", {{"id", "pub.ext"}, {"version", "1.0.0"}}), 60'000);
      ASSERT_TRUE(first);
      ASSERT_EQ(first->status.code, 0) << first->out << first->err;
    }
    // Holding the package back keeps the install inside the download, so the kill cannot come too
    // late.
    registry.faults({{"holdDownload", {"pub.ext"}}});
    auto started = base::Process::spawn(invoke("ext_install", {{"id", "pub.ext"}, {"version", "2.0.0"}}));
    ASSERT_TRUE(started);
    // The temporary entry shows that the download has begun. A kill before it appears would leave
    // nothing to put right, and the test would pass without proving anything.
    ASSERT_TRUE(zolt::test::eventually(
        [&] {
          for (const auto& name : folder_entries(folder())) {
            if (name.starts_with(".download-")) return true;
          }
          return false;
        },
        std::chrono::seconds(60)))
        << "the download never began";
    // SIGKILL cannot be caught, so the process gets no chance to tidy up after itself.
    started->kill_group(SIGKILL);
    // The killed process must be gone before the start works on the same folder.
    started->wait();

    start_program();
    if (update) {
      // Comparing the whole listing also catches a leftover, since the listing includes names that
      // begin with a dot.
      EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"pub.ext"});
      EXPECT_EQ(file_text(folder() + "/pub.ext/main.js"), "// version 1.0.0\n");
    } else {
      EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{});
    }
  }
}

// Each kill point after the download, by what it leaves in the folder, and what the start makes of it.
TEST_F(InstallRecovery, TheStartPutsRightWhatAKillAtEachStepLeaves) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  // A second suffix, so that in the case using both, the old copy and the staged one cannot be
  // paired by their names.
  const std::string other = "fedcba9876543210fedcba9876543210";
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before the program starts.
  auto copy = [&](const std::string& name, const std::string& version) {
    fs::create_directories(folder() + "/" + name + "/lib");
    std::ofstream(folder() + "/" + name + "/package.json") << versioned_package(version).dump();
    std::ofstream(folder() + "/" + name + "/lib/main.js") << "// version " + version + "\n";
  };
  struct Case {
    const char* when;
    // Run inside the loop once the folder has been emptied, not while the table is built.
    std::function<void()> leave;
    std::optional<std::string> installed;  // the version the start keeps, none for no copy
  };
  const std::vector<Case> cases = {
      {"unpacked, not yet in place",
       [&] {
         copy("pub.ext", "1.0.0");
         copy(".staging-" + hex, "2.0.0");
         // Just the two letters a zip begins with: the leftover download is to be deleted, not
         // unpacked.
         std::ofstream(folder() + "/.download-" + hex + ".vsix") << "PK";
       },
       "1.0.0"},
      {"exchanged, the old copy not yet removed",
       [&] {
         // The exchange swaps the two folders, so the staging name now holds the old 1.0.0. The
         // start must keep what stands at pub.ext and drop the staged copy, whichever version that
         // is.
         copy("pub.ext", "2.0.0");
         copy(".staging-" + hex, "1.0.0");
       },
       "2.0.0"},
      {"moved aside where the file system cannot exchange, the new copy not yet in",
       [&] {
         // With pub.ext absent, the id after the suffix tells where the old copy belongs. The old
         // copy goes back and the staged 2.0.0 is dropped, so the result is 1.0.0.
         copy(".old-" + hex + "-pub.ext", "1.0.0");
         copy(".staging-" + other, "2.0.0");
       },
       "1.0.0"},
      {"moved aside by an earlier version, whose old copies carry no name", [&] { copy(".old-" + hex, "1.0.0"); },
       "1.0.0"},
      {"an earlier version's old copy beside the installed one",
       [&] {
         // Here pub.ext is in place, so the nameless old copy is deleted and does not replace it.
         copy("pub.ext", "2.0.0");
         copy(".old-" + hex, "1.0.0");
       },
       "2.0.0"},
      {"removed out of sight, not yet deleted", [&] { copy(".removed-" + hex, "1.0.0"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    fs::remove_all(folder());
    fs::create_directories(folder());
    c.leave();
    start_program();
    if (c.installed) {
      EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"pub.ext"});
      // The listing shows that one copy is left, and this text shows which one it is.
      EXPECT_EQ(file_text(folder() + "/pub.ext/lib/main.js"), "// version " + *c.installed + "\n");
    } else {
      EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{});
    }
  }
}

// No start follows here, so the install itself has to clear away its download, its staging folder
// and the old copy.
TEST_F(InstallRecovery, AnUpdateLeavesOnlyTheNewCopy) {
  for (const std::string version : {"1.0.0", "2.0.0"}) {
    const auto run = base::run_capture(invoke("ext_install", {{"id", "pub.ext"}, {"version", version}}), 60'000);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->status.code, 0) << run->out << run->err;
  }
  EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"pub.ext"});
  EXPECT_EQ(file_text(folder() + "/pub.ext/main.js"), "// version 2.0.0\n");
}

}  // namespace
}  // namespace zolt::extensions
