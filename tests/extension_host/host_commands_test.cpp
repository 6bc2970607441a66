// The extension host commands through the dispatcher, with the real host program and the fixture
// extension: init, a command round trip through the interface's side, secrets stamped with the
// calling extension's id and kept in chunks, stop, and Restricted Mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "extension_host/ext_secrets.h"
#include "host_fixture.h"
#include "store/secrets.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::test {
namespace {

constexpr const char* kHello = "zolt-tests.hello";

// A file that cannot be opened leaves the stream empty, and parse throws on that, so a wrong path
// fails the test here instead of handing init an empty manifest.
Json read_json(const std::string& path) {
  std::ifstream in(path);
  return Json::parse(in);
}

// Plays the interface to a real host. start() must come before any message, since it sets the
// generation that send() uses; call() then drives requests, while wait_for() and
// has_notification() look through what channel 1 recorded. Members are destroyed in reverse order,
// so the harness goes while the temporary folder is still there.
class HostCommands : public ::testing::Test {
 protected:
  HostCommands() {
    std::filesystem::create_directories(dir / "ws");
    std::filesystem::create_directories(dir / "tmp");
    env.set("ZOLT_EXTHOST_SCRIPT", kHostScript).set("ZOLT_NODE", "/usr/bin/node");
    env.set("HOME", dir / "home").set("XDG_CONFIG_HOME", dir / "config").set("TMPDIR", dir / "tmp");
    env.unset("ZOLT_CREDENTIAL_PREFIX");
    store::set_secret_backend(store::SecretBackend::File);
  }
  // Runs before any member is destroyed, so a running host is stopped while the harness still
  // exists. It also runs after tests that stopped the host or never started one; a stop with no
  // host running answers null.
  ~HostCommands() override { harness.call("exthost_stop"); }

  // The folder must exist, since canonical throws otherwise, and its real path is stored, with
  // links resolved. The statement is declared after the connection lock and so is released before
  // it. A failed ASSERT leaves only this helper; the calling test goes on.
  void trust(const std::string& folder) {
    auto connection = harness.state->db->lock();
    auto insert =
        connection->prepare("INSERT OR REPLACE INTO workspace_trust (path, trusted, updated_ms) VALUES (?1, 1, 1)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind_all(std::filesystem::canonical(folder).string()));
    ASSERT_TRUE(insert->run());
  }

  // The host's messages on channel 1, parsed.
  static std::vector<Json> host_messages(const std::vector<std::pair<std::uint64_t, Json>>& recorded) {
    std::vector<Json> out;
    for (const auto& [id, batch] : recorded) {
      if (id != 1) continue;
      for (const auto& event : batch) {
        if (event["event"] == "message") out.push_back(Json::parse(event["data"].get<std::string>()));
      }
    }
    return out;
  }

  void send(const Json& envelope) {
    harness.ok("exthost_send", {{"generation", generation}, {"messages", Json::array({envelope.dump()})}});
  }

  // Sends a request and plays the interface until its answer arrives: the host's requests are
  // answered by `handlers` (null when none is given), in the order they come.
  Json call(const std::string& method, Json args, std::map<std::string, std::function<Json(const Json&)>> handlers = {}) {
    const int id = ++m_next_id;
    send({{"t", "q"}, {"id", id}, {"m", method}, {"a", std::move(args)}});
    while (true) {
      std::optional<Json> answer;
      std::vector<Json> requests;
      const bool got = wait_for([&](const std::vector<Json>& messages) {
        // The predicate may run many times over the whole history, so the scan begins at m_seen. A
        // pass that returns false has collected nothing, so repeating it adds no request twice.
        // With m_seen at 3 and five messages, the last two a notification and a request, it
        // collects the request and moves m_seen to 5.
        for (std::size_t i = m_seen; i < messages.size(); ++i) {
          const Json& message = messages[i];
          if (message["t"] == "r" && message["id"] == id) answer = message;
          if (message["t"] == "q") requests.push_back(message);
        }
        if (answer || !requests.empty()) m_seen = messages.size();
        return answer || !requests.empty();
      });
      if (!got) return Json{{"timedOut", method}};
      // Requests are answered even when the answer came in the same pass: m_seen has already moved
      // beyond them, so one skipped here would not get its reply from a later call.
      for (const auto& request : requests) {
        const auto handler = handlers.find(request["m"]);
        Json value = handler == handlers.end() ? Json(nullptr) : handler->second(request["a"]);
        m_requests.push_back(request);
        send({{"t", "r"}, {"id", request["id"]}, {"v", value}});
      }
      if (answer) return *answer;
    }
  }

  bool wait_for(const std::function<bool(const std::vector<Json>&)>& predicate) {
    return harness.channels->wait_until([&](const auto& recorded) { return predicate(host_messages(recorded)); },
                                        std::chrono::seconds(30));
  }

  // Searches from the first message and leaves m_seen alone, so a notification that came during an
  // earlier call() still counts. Host requests are not answered while it waits; they stay for the
  // next call().
  bool has_notification(const std::string& method, const std::function<bool(const Json&)>& test) {
    return wait_for([&](const std::vector<Json>& messages) {
      for (const auto& message : messages) {
        if (message["t"] == "n" && message["m"] == method && test(message["a"])) return true;
      }
      return false;
    });
  }

  Json start() {
    const Json started = harness.ok("exthost_start", {{"onEvent", "__CHANNEL__:1"}});
    generation = started["generation"].get<std::uint32_t>();
    return started;
  }

  Json init_record() {
    return {{"appName", "ZOLTMIRVA"},
            {"dataDir", harness.state->data_dir + "/exthost"},
            {"workspace", {{"id", nullptr}, {"name", nullptr}, {"folders", Json::array()}, {"trusted", true}}},
            {"extensions", Json::array({{{"id", kHello},
                                         {"dir", kHelloExtension},
                                         {"manifest", read_json(kHelloExtension + "/package.json")}}})},
            {"config", {{"user", Json::object()}, {"workspace", Json::object()}}}};
  }

  TempDir dir;
  ScopedEnv env;
  CommandHarness harness;
  std::uint32_t generation = 0;
  std::vector<Json> m_requests;

 private:
  int m_next_id = 0;
  // Index into the list that host_messages() returns, not into the batches: the first message
  // call() has not yet looked at.
  std::size_t m_seen = 0;
};

TEST_F(HostCommands, InitThenACommandRoundTrip) {
  const Json started = start();
  EXPECT_EQ(started["generation"], 1);
  EXPECT_EQ(started["node"], "/usr/bin/node");
  EXPECT_EQ(started["script"], kHostScript);
  EXPECT_TRUE(started["nodeVersion"].get<std::string>().starts_with("v"));
  EXPECT_EQ(harness.audit_rows(), std::vector<std::string>{"exthost.start|/usr/bin/node|" + kHostScript});

  const Json init = call("init", Json::array({init_record()}));
  ASSERT_TRUE(init.contains("v")) << init.dump();
  ASSERT_EQ(init["v"].size(), 1u);
  EXPECT_EQ(init["v"][0]["id"], kHello);
  // Started after init: the extension activates itself, registers its commands and opens its channel.
  EXPECT_TRUE(has_notification("extensions.status", [](const Json& a) {
    return !a[0].empty() && a[0][0]["state"] == "active";
  }));
  EXPECT_TRUE(has_notification("commands.register", [](const Json& a) { return a[0] == "hello.sayHello" && a[1] == kHello; }));

  std::string shown;
  // The handler serves the host's window.showMessage request while call() waits for its own
  // answer. The text shown and the value returned travel separately, "Hello, Ada!" in the request
  // and "hello Ada" in the answer.
  const Json said = call("commands.execute", Json::array({"hello.sayHello", "Ada"}),
                         {{"window.showMessage", [&](const Json& a) {
                             shown = a[1].get<std::string>();
                             return Json(nullptr);
                           }}});
  EXPECT_EQ(said["v"], "hello Ada") << said.dump();
  EXPECT_EQ(shown, "Hello, Ada!");
  // Appends leave the host in batches, so the line may share its message with the one before it.
  EXPECT_TRUE(has_notification("window.output.append",
                               [](const Json& a) { return a[1].get<std::string>().ends_with("said hello to Ada\n"); }));

  const Json unknown = call("no.such.method", Json::array());
  EXPECT_EQ(unknown["e"]["name"], "UnknownMethod");
  EXPECT_EQ(unknown["e"]["message"], "Unknown method: no.such.method");
  const Json missing = call("commands.execute", Json::array({"hello.nothing"}));
  EXPECT_EQ(missing["e"]["message"], "command 'hello.nothing' not found");
}

TEST_F(HostCommands, SecretsAreStampedWithTheCallingExtensionAndKeptInChunks) {
  start();
  ASSERT_TRUE(call("init", Json::array({init_record()})).contains("v"));
  const std::string value(3000, 's');
  auto forward = [&](const std::string& command, bool with_value) {
    // command and with_value are copied because they are parameters of the outer lambda and gone
    // once it returns, while this handler runs later, inside call(). What the command returns
    // becomes the reply to the host.
    return [&, command, with_value](const Json& a) {
      Json args = {{"extensionId", a[0]}, {"key", a[1]}};
      if (with_value) args["value"] = a[2];
      return harness.ok(command, args);
    };
  };
  const Json stored = call("commands.execute", Json::array({"hello.storeSecret", "token", value}),
                           {{"secrets.store", forward("exthost_secret_set", true)},
                            {"secrets.get", forward("exthost_secret_get", false)}});
  EXPECT_EQ(stored["v"], value);
  // The id travelled with the host's request, not from the extension's arguments.
  for (const auto& request : m_requests) {
    if (request["m"].get<std::string>().starts_with("secrets.")) {
      EXPECT_EQ(request["a"][0], kHello);
    }
  }
  // For this value of 3000 characters the entry under the plain name holds only the marker and a
  // 3, while the read above gave the whole value back, so the pieces are joined on the way out.
  EXPECT_EQ(store::secret_get("ext/zolt-tests.hello/token").value(), std::string(extension_host::kChunkMarker) + "3");
  EXPECT_EQ(harness.ok("exthost_secret_get", {{"extensionId", "Zolt-Tests.Hello"}, {"key", "token"}}), value);
  EXPECT_TRUE(harness.ok("exthost_secret_delete", {{"extensionId", kHello}, {"key", "token"}}).is_null());
  EXPECT_TRUE(harness.ok("exthost_secret_get", {{"extensionId", kHello}, {"key", "token"}}).is_null());
  // The slash parts the stored name, so id "a/b" with key "k" would make "ext/a/b/k", the same
  // name as id "a" with key "b/k".
  EXPECT_EQ(harness.fails("exthost_secret_set", {{"extensionId", "a/b"}, {"key", "k"}, {"value", "v"}}, "InvalidInput"),
            "invalid input: invalid secret name");
}

TEST_F(HostCommands, StopEndsTheHostAndSendsAreRefused) {
  start();
  EXPECT_TRUE(harness.ok("exthost_stop").is_null());
  // The exit is an event of its own, not a "message", so host_messages() would drop it and the raw
  // batches are searched instead.
  EXPECT_TRUE(harness.channels->wait_until([](const auto& messages) {
    for (const auto& [id, batch] : messages) {
      for (const auto& event : batch) {
        if (event["event"] == "exit") return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(harness.fails("exthost_send", {{"generation", generation}, {"messages", Json::array({"{}"})}}, "NotFound"),
            "not found: the extension host is not running");
  EXPECT_TRUE(harness.ok("exthost_stop").is_null());
}

TEST_F(HostCommands, NoStartInAFolderNotTrusted) {
  // With a workspace open its folder must be trusted; the other tests start their host with none
  // open and do not call trust().
  harness.open_workspace({dir / "ws"});
  EXPECT_EQ(harness.fails("exthost_start", {{"onEvent", "__CHANNEL__:1"}}, "Conflict"),
            "This folder is in Restricted Mode, so extensions do not run. Trust the folder to run them "
            "(Workspace: Manage Trust).");
  EXPECT_TRUE(harness.audit_rows().empty());
  EXPECT_FALSE(extension_host::exthost_current_generation(*harness.state->exthost));
  trust(dir / "ws");
  // Generation 1 shows that the refused start used up no number.
  EXPECT_EQ(start()["generation"], 1);
}

TEST_F(HostCommands, ImagesComeOnlyFromInstalledExtensions) {
  const std::string ext = harness.state->data_dir + "/extensions/pub.icons-1.0.0";
  std::filesystem::create_directories(ext + "/media");
  {
    std::ofstream(ext + "/media/icon.SVG") << "<svg/>";
    std::ofstream(ext + "/package.json") << "{}";
    // One byte over 4 MiB (4 * 1024 * 1024 = 4194304), expected below to be refused as TooLarge.
    std::ofstream(ext + "/big.png") << std::string(4194305, 'p');
  }
  dir.write("outside.png", "png");
  std::ofstream(harness.state->data_dir + "/outside.png") << "png";
  std::filesystem::create_symlink(dir / "outside.png", ext + "/media/link.png");
  // The upper-case ending still gives image/svg+xml, and the ".." is accepted because the path
  // stays inside the extension's folder. The six bytes of <svg/> become the eight base64
  // characters PHN2Zy8+.
  EXPECT_EQ(harness.ok("exthost_image", {{"path", ext + "/media/../media/icon.SVG"}}), "data:image/svg+xml;base64,PHN2Zy8+");
  const std::string outside = "invalid input: not a file of an installed extension";
  EXPECT_EQ(harness.fails("exthost_image", {{"path", dir / "outside.png"}}, "InvalidInput"), outside);
  // A link inside an extension's folder is judged by where it leads.
  EXPECT_EQ(harness.fails("exthost_image", {{"path", ext + "/media/link.png"}}, "InvalidInput"), outside);
  // Two steps up from extensions/pub.icons-1.0.0 is the data folder, where outside.png does exist,
  // so the refusal comes from its place and not from a missing file.
  EXPECT_EQ(harness.fails("exthost_image", {{"path", ext + "/../../outside.png"}}, "InvalidInput"), outside);
  EXPECT_EQ(harness.fails("exthost_image", {{"path", ext + "/package.json"}}, "InvalidInput"),
            "invalid input: not an image");
  harness.fails("exthost_image", {{"path", ext + "/big.png"}}, "TooLarge");
  EXPECT_EQ(harness.fails("exthost_image", {{"path", ext + "/none.png"}}, "NotFound"), "not found: " + ext + "/none.png");
}

TEST_F(HostCommands, NodeAnswersItsCheck) {
  const Json check = harness.ok("exthost_node", {{"nodePath", "/usr/bin/node"}});
  EXPECT_EQ(check["path"], "/usr/bin/node");
  EXPECT_TRUE(check["problem"].is_null());
}

}  // namespace
}  // namespace zolt::test
