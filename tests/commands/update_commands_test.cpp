// Checking, downloading and installing updates against a loopback release server with a test key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "base/base64.h"
#include "core/single_instance.h"
#include "core/update_checker.h"
#include "core/update_state.h"
#include "platform/events.h"
#include "platform/self_updater.h"
#include "store/database.h"
#include "store/settings.h"
#include "support/command_harness.h"
#include "support/file_server.h"
#include "support/file_text.h"
#include "support/signing_key.h"

namespace zolt {
namespace {

// Far above the 0.17.2 that the test updater gives as its current version, so it counts as newer.
constexpr const char* kNewVersion = "99.0.0";

// Every "update-changed" payload while the test runs.
class UpdateEvents {
 public:
  UpdateEvents() {
    // The lambda holds a pointer to this object, so the emitter must be replaced again before the
    // object dies. The former emitter is kept for that.
    previous_ = platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      if (name != "update-changed") return;
      std::lock_guard lock(mutex_);
      seen_.push_back(payload);
    });
  }
  ~UpdateEvents() { platform::set_event_emitter(previous_); }
  // Returns a copy made under the lock, so a caller can walk the list while further events arrive.
  std::vector<Json> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& event : seen()) out.push_back(event["state"].get<std::string>());
    return out;
  }

 private:
  platform::EventEmitter previous_;
  std::mutex mutex_;
  std::vector<Json> seen_;
};

// Joins a signing key, a release server and a command harness. The events member is declared last
// and so destroyed first: the former emitter is back in place before the harness goes away.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the tool no package can be signed, so each test of this fixture is skipped rather
    // than failed.
    if (!signer.ok()) GTEST_SKIP() << "minisign is not installed";
    target = harness.data.write("installed/zoltmirva", "old program");
    use_updater_timeout(std::chrono::seconds(10));
    // The restart is only recorded, so the test process keeps running and can check which program
    // would have been started.
    harness.state->updates->restart = [this](const std::string& program) { restarted = program; };
  }

  // The updater the commands build, against this test's release server with a request time-out.
  void use_updater_timeout(std::chrono::seconds timeout) {
    // The factory runs when a command needs an updater, not here, so calling this again with
    // another time-out replaces the settings for later checks. The time-out is captured by value
    // because the parameter is gone by then.
    harness.state->updates->make_updater = [this, timeout](AppState&) {
      platform::UpdaterSettings settings;
      settings.endpoint = server.url("/latest.json");
      settings.public_key = signer.configured();
      settings.current_version = "0.17.2";
      settings.timeout = timeout;
      settings.install_target = target;
      return platform::SelfUpdater::build(settings);
    };
  }

  // Publishes `package` as `version`, signed for `signed_version`.
  void publish(const std::string& package, const std::string& version, const std::string& signed_version,
               const std::string& notes = "What is new") {
    // The version is part of the signed comment. When signed_version differs from version, the
    // signature is genuine but speaks of another release than the manifest does.
    const std::string signature = signer.sign(package, "timestamp:1\tversion:" + signed_version);
    Json manifest{{"version", version},
                  {"notes", notes},
                  {"platforms",
                   {{platform::update_platform_key(),
                     {{"url", server.url("/package")}, {"signature", base::base64_encode(signature)}}}}}};
    // A test can set either path again after publishing, to change how the package is delivered or
    // to break the manifest.
    server.set("/latest.json", {200, manifest.dump()});
    server.set("/package", {200, package});
  }

  void set_user_setting(const std::string& key, const Json& value) {
    auto connection = harness.state->db->lock();
    ASSERT_TRUE(store::settings_store(*connection, "user", key, value));
  }

  // Gives each audit row as actor|action|detail, oldest first, with "?" for a column that has no
  // text. It takes the database lock, so it is called between commands.
  std::vector<std::string> audit_with_actor() {
    auto connection = harness.state->db->lock();
    auto statement = connection->prepare("SELECT actor, action, detail FROM audit_log ORDER BY id");
    std::vector<std::string> rows;
    if (!statement) return rows;
    while (true) {
      auto row = statement->step();
      if (!row || !*row) break;
      rows.push_back(statement->text(0).value_or("?") + "|" + statement->text(1).value_or("?") + "|" +
                     statement->text(2).value_or("?"));
    }
    return rows;
  }

  // Four ELF magic bytes and 300000 filler bytes, 300004 in all, which is enough for the installer
  // to accept it as a program. The literal is split because the E would otherwise be read as
  // another hex digit of \x7f.
  const std::string elf = std::string(
                              "\x7f"
                              "ELF",
                              4) +
                          std::string(300000, 'x');
  test::SigningKey signer;
  test::FileServer server;
  test::CommandHarness harness;
  std::string target;
  std::string restarted;
  UpdateEvents events;
};

TEST_F(UpdateCommandsTest, StatusIsIdleAtStartAndOffWhileSwitchedOff) {
  EXPECT_EQ(harness.ok("update_status").dump(), R"({"state":"idle"})");
  // The setting is read when the status is asked for: idle turns into off with no check in
  // between.
  set_user_setting("update.mode", "none");
  EXPECT_EQ(harness.ok("update_status").dump(), R"({"state":"off","why":"setting"})");
}

TEST_F(UpdateCommandsTest, ModeReadsOnlyTheExactWords) {
  // Just the lower-case words none and manual have an effect. Other spellings, other types and
  // unknown words give Automatic, as does a setting that was never stored.
  const std::pair<Json, core::UpdateMode> cases[] = {
      {"none", core::UpdateMode::None},        {"manual", core::UpdateMode::Manual},
      {"Manual", core::UpdateMode::Automatic}, {"NONE", core::UpdateMode::Automatic},
      {true, core::UpdateMode::Automatic},     {"default", core::UpdateMode::Automatic},
  };
  EXPECT_EQ(core::update_mode(*harness.state->db), core::UpdateMode::Automatic);
  for (const auto& [value, mode] : cases) {
    set_user_setting("update.mode", value);
    EXPECT_EQ(core::update_mode(*harness.state->db), mode) << value.dump();
  }
}

TEST_F(UpdateCommandsTest, NoNewerReleaseIsUpToDate) {
  // The published version equals the current one, and equal is not newer. The manifest alone
  // decides this, so the package is never requested.
  publish(elf, "0.17.2", "0.17.2");
  const Json answer = harness.ok("update_check");
  EXPECT_EQ(answer["state"], "upToDate");
  EXPECT_GT(answer["checkedMs"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(events.states(), (std::vector<std::string>{"checking", "upToDate"}));
  EXPECT_EQ(server.hits("/package"), 0);
}

TEST_F(UpdateCommandsTest, ANewerReleaseIsDownloadedCheckedAndWaitsWithoutASecondDownload) {
  publish(elf, kNewVersion, kNewVersion, "  Faster.  ");
  const Json answer = harness.ok("update_check");
  EXPECT_EQ(answer.dump(), R"({"state":"ready","version":"99.0.0","notes":"  Faster.  "})");
  const auto states = events.states();
  // How many downloading events arrive depends on timing, so only the first, the second and the
  // last event are pinned. The second reports 0 bytes, before any part of the package is counted.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front(), "checking");
  EXPECT_EQ(events.seen()[1].dump(), R"({"state":"downloading","version":"99.0.0","received":0,"total":null})");
  EXPECT_EQ(states.back(), "ready");
  EXPECT_EQ(audit_with_actor(),
            (std::vector<std::string>{"user|update.ready|ZOLTMIRVA 99.0.0 downloaded, signature checked"}));

  // A waiting release is answered as it is: nothing is fetched again.
  EXPECT_EQ(harness.ok("update_check")["state"], "ready");
  EXPECT_EQ(harness.ok("update_status")["state"], "ready");
  // Two checks and a status call made one request for the manifest and one for the package in
  // total.
  EXPECT_EQ(server.hits("/latest.json"), 1);
  EXPECT_EQ(server.hits("/package"), 1);
}

TEST_F(UpdateCommandsTest, ProgressIsReportedWhileASlowPackageArrivesWithoutAnAnnouncedSize) {
  // Notes of nothing but white space are answered as null, while the padded notes of the test
  // before keep their spaces.
  publish(elf, kNewVersion, kNewVersion, " \n\t ");
  // 300004 bytes in pieces of 30000 make eleven pieces with ten pauses of 60 ms between them,
  // about 600 ms.
  server.set("/package", {200, elf, false, 30000, std::chrono::milliseconds(60)});
  const Json answer = harness.ok("update_check");
  EXPECT_EQ(answer.dump(), R"({"state":"ready","version":"99.0.0","notes":null})");
  int progress = 0;
  for (const auto& event : events.seen()) {
    if (event["state"] != "downloading") continue;
    EXPECT_TRUE(event["total"].is_null());
    // The opening event with 0 bytes received is not counted, since it is sent even when no
    // progress follows.
    if (event["received"].get<std::uint64_t>() > 0) ++progress;
  }
  EXPECT_GE(progress, 1) << "a download of about 600 ms sends progress at least once";
}

TEST_F(UpdateCommandsTest, APackageThatStallsAfterItsHeadFailsAfterTheRequestTimeOut) {
  use_updater_timeout(std::chrono::seconds(1));
  publish(elf, kNewVersion, kNewVersion);
  // The first piece, then a pause far longer than the time-out: the whole download's own allowance
  // (ten time-outs) would still let it through.
  server.set("/package", {200, elf, true, 1000, std::chrono::milliseconds(5000)});
  const auto started = std::chrono::steady_clock::now();
  const Json answer = harness.ok("update_check");
  EXPECT_EQ(answer["state"], "failed") << answer.dump();
  // The limit of 4.5 s lies below the 5 s pause, so passing shows that the 1 s time-out ended the
  // stall and not the arrival of the next piece.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500))
      << "it waited for the next piece";
}

TEST_F(UpdateCommandsTest, ABackgroundCheckRecordsTheAppAsActor) {
  publish(elf, kNewVersion, kNewVersion);
  // Calls the core function directly with "app" as the actor; the update_check command records
  // "user" for the same row.
  EXPECT_EQ(core::update_status_json(core::check_and_download(*harness.state, "app"))["state"], "ready");
  EXPECT_EQ(audit_with_actor(),
            (std::vector<std::string>{"app|update.ready|ZOLTMIRVA 99.0.0 downloaded, signature checked"}));
}

TEST_F(UpdateCommandsTest, FailuresAreWordedForTheUser) {
  // A package signed for another version than the manifest announces.
  publish(elf, kNewVersion, "98.0.0");
  Json answer = harness.ok("update_check");
  EXPECT_EQ(answer["state"], "failed");
  EXPECT_TRUE(
      answer["message"].get<std::string>().starts_with("The update's signature does not match ZOLTMIRVA's own key"))
      << answer.dump();

  // The failure before does not block a new check: unlike a ready release, a failed state is
  // checked again.
  server.set("/latest.json", {404, "gone"});
  answer = harness.ok("update_check");
  EXPECT_EQ(answer["message"], "ZOLTMIRVA found no update information at zoltmirva.org. Try again later.");

  server.set("/latest.json", {200, "{not json"});
  // A manifest that cannot be parsed gets the same wording as one that is not found.
  EXPECT_EQ(harness.ok("update_check")["message"], answer["message"]);
  // Failed checks leave no audit row; a row is written when a release becomes ready.
  EXPECT_EQ(audit_with_actor(), std::vector<std::string>{});
  // A failure is stored, not ready: update_status says so.
  EXPECT_EQ(harness.ok("update_status")["state"], "failed");
}

TEST_F(UpdateCommandsTest, WithoutAKeyTheBuiltInUpdaterSaysWhatIsMissing) {
  // With no factory set, the built-in updater is used. It needs the key from the setting, which
  // this test never stores.
  harness.state->updates->make_updater = nullptr;
  const Json answer = harness.ok("update_check");
  EXPECT_EQ(answer["message"],
            "The update could not be checked or downloaded: no update key is set up (setting update.publicKey)");
}

TEST(FriendlyUpdateError, TheFirstMatchingGroupDecides) {
  // Matching ignores case. The third text mentions both a signature and a connect, and the
  // signature wording wins. A text that fits no group, such as "disk full", is appended to a
  // general sentence.
  const std::pair<const char*, const char*> cases[] = {
      {"Release Not Found", "ZOLTMIRVA found no update information at zoltmirva.org. Try again later."},
      {"request Timed Out", "ZOLTMIRVA could not reach zoltmirva.org to look for updates (no connection?)."},
      {"signature check failed after connect",
       "The update's signature does not match ZOLTMIRVA's own key, so it was not installed (signature check failed "
       "after "
       "connect)."},
      {"disk full", "The update could not be checked or downloaded: disk full"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(core::friendly_update_error(error), message) << error;
}

TEST_F(UpdateCommandsTest, InstallWithoutAReleaseIsAConflict) {
  EXPECT_EQ(harness.fails("update_install", Json::object(), "Conflict"),
            "No update is ready: check for updates first.");
}

TEST_F(UpdateCommandsTest, InstallReplacesTheProgramRecordsItAndRestartsInIt) {
  publish(elf, kNewVersion, kNewVersion);
  ASSERT_EQ(harness.ok("update_check")["state"], "ready");
  // The instance file carries this process's own id, so it stands for the program that is being
  // replaced.
  harness.data.write("instance.json",
                     core::serialize_instance_file({1, "token", static_cast<std::uint32_t>(::getpid())}));
  harness.ok("update_install");
  EXPECT_EQ(test::file_text(target), elf);
  struct stat info{};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The new file must be executable, because the restart runs it.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(restarted, target);
  EXPECT_EQ(test::file_text(harness.data / "instance.json"), "") << "the instance file is gone before the restart";
  const auto rows = audit_with_actor();
  // The first row is the download's update.ready, the second the install.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], "user|update.install|ZOLTMIRVA restarted in its new version");
}

TEST_F(UpdateCommandsTest, AFailedInstallKeepsThePackageForAnotherTry) {
  // A release whose package is not a program: it downloads and verifies, but does not install.
  publish("not a program", kNewVersion, kNewVersion);
  // The signature covers the bytes whatever they are, so the check passes and only the install
  // looks at the kind of file.
  ASSERT_EQ(harness.ok("update_check")["state"], "ready");
  // The second try must give the same error. Had the first one dropped the package, the answer
  // would be that no update is ready.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(harness.fails("update_install", Json::object(), "Conflict"),
              "The update could not be checked or downloaded: the update package is not a program for this machine");
  }
  EXPECT_EQ(test::file_text(target), "old program");
  EXPECT_EQ(server.hits("/package"), 1);
  EXPECT_TRUE(restarted.empty());
  EXPECT_EQ(audit_with_actor().size(), 1u) << "only the download's row";
}

}  // namespace
}  // namespace zolt
