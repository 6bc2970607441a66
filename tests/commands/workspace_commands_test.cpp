/*
 * Runs the workspace, file, media, trust, session and link commands on real folders and compares
 * answers and error texts. The fixture keeps two temporary folders: one holds the project and a
 * folder named outside next to it, the other holds the application's data. Calls go through the
 * dispatcher and wait for their answer, while events are collected under a lock. Several tests put
 * links in the project, or swap a folder for a link while commands run, and then check that the
 * outside folder is unchanged.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "commands/commands.h"
#include "core/dispatcher.h"
#include "core/folder_trust.h"
#include "store/database.h"
#include "platform/events.h"
#include "support/command_call.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace zolt {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The context refers to states and runtime, so both are declared before it. The event list and its
// lock are declared after the runtime and so destroyed before it, which is why TearDown has to
// take the emitter away first.
class WorkspaceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    state = commands::build_headless_state(data.path()).value();
    states.manage(state);
    // Answers contain resolved paths. If the temporary folder itself lies behind a link, an
    // unresolved root would not match them.
    root = fs::canonical(dir.path()).string() + "/project";
    dir.write("project/readme.md", "hello\r\n");
    dir.write("project/src/main.cpp", "int main() {}\n");
    // A sibling of the project, so it is outside every workspace the tests open.
    dir.write("outside/secret.txt", "secret");
    platform::set_event_emitter([this](std::string_view name, const Json& payload) {
      std::lock_guard guard(events_lock);
      events.emplace_back(std::string(name), payload);
    });
  }
  void TearDown() override {
    // Closing comes first, while the emitter can still take late events; after that the emitter
    // goes, because it points at this fixture.
    call("workspace_close", Json::object());
    platform::set_event_emitter(nullptr);
  }

  test::CallAnswer call(const std::string& name, Json args) {
    test::AnswerBox box;
    EXPECT_TRUE(core::dispatch_command(test::make_invoke(name, std::move(args), box), table, context)) << name;
    // Throws when no answer arrives, which ends the test as a failure.
    return box.wait().value();
  }
  Json ok(const std::string& name, Json args) {
    auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args.dump() << " -> " << answer.value.dump();
    return answer.value;
  }
  // Command errors are flattened to "Kind: message". Errors in the arguments come as a plain
  // string and are returned as JSON text, quotes included.
  std::string error(const std::string& name, Json args) {
    auto answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << " " << args.dump() << " -> " << answer.value.dump();
    if (answer.value.is_object()) return answer.value["kind"].get<std::string>() + ": " + answer.value["message"].get<std::string>();
    return answer.value.dump();
  }
  // Opens the project as the single root. Tests that need no workspace, or several roots, do not
  // call it.
  void open() { ok("workspace_open", Json{{"paths", Json::array({root})}}); }

  TempDir dir, data;
  std::shared_ptr<AppState> state;
  platform::StateStore states;
  platform::Runtime runtime{"zolt-test"};
  core::CommandTable table = commands::build_command_table();
  core::CommandContext context{states, runtime};
  std::string root;
  std::mutex events_lock;
  std::vector<std::pair<std::string, Json>> events;
};

TEST_F(WorkspaceCommands, OpenCurrentClose) {
  EXPECT_TRUE(ok("workspace_current", Json::object()).is_null());
  EXPECT_EQ(error("fs_stat", Json{{"path", root}}), "NoWorkspace: no workspace is open");
  ASSERT_EQ(::symlink(root.c_str(), (dir / "alias").c_str()), 0);
  // Three paths give two roots: the alias resolves to the project and is dropped as a duplicate,
  // while src stays although it lies inside the first root. The name joins the folder names of
  // what is left.
  const Json info = ok("workspace_open", Json{{"paths", Json::array({root, dir / "alias", root + "/src"})}});
  const Json expected = Json{{"roots", Json::array({root, root + "/src"})}, {"name", "project + src"}};
  EXPECT_EQ(info.dump(), expected.dump());
  EXPECT_EQ(ok("workspace_current", Json::object()), info);
  EXPECT_EQ(error("workspace_open", Json{{"paths", Json::array({root + "/readme.md"})}}),
            "InvalidInput: invalid input: not a folder: " + root + "/readme.md");
  EXPECT_EQ(error("workspace_open", Json{{"paths", Json::array()}}),
            "InvalidInput: invalid input: a workspace needs at least one folder");
  EXPECT_EQ(error("workspace_open", Json{{"paths", Json::array({"nope-relative"})}}), "NotFound: not found: nope-relative");
  // The three refused calls above left the open workspace as it was.
  EXPECT_EQ(ok("workspace_current", Json::object()), info);
  EXPECT_TRUE(ok("workspace_close", Json::object()).is_null());
  EXPECT_TRUE(ok("workspace_current", Json::object()).is_null());
}

TEST_F(WorkspaceCommands, StartupInfoHandsOutTheOpenPathOnce) {
  state->startup_path = root;
  state->data_dir_notice = "no room";
  ::setenv("ZOLT_TERMINAL_RENDERER", "WEBGL", 1);
  ::setenv("ZOLT_UNTRUSTED_AGENTS", "terminal", 1);
  ::setenv("ZOLT_GPU_COMPOSITING", "0", 1);
  const Json first = ok("app_startup_info", Json::object());
  EXPECT_EQ(first["openPath"], root);
  EXPECT_EQ(first["dataDir"], data.path());
  EXPECT_EQ(first["version"], "0.17.2");
  EXPECT_EQ(first["platform"], "linux");
  // The variable holds "WEBGL" in capitals, which is not accepted, so the answer is null. The
  // other two values are taken: "terminal" as it stands, "0" as false.
  EXPECT_TRUE(first["terminalRenderer"].is_null());
  EXPECT_EQ(first["untrustedAgents"], "terminal");
  EXPECT_EQ(first["gpuCompositing"], false);
  EXPECT_EQ(first["dataDirNotice"], "no room");
  // The first answer uses up the path and the notice, so a second caller gets null for both.
  const Json second = ok("app_startup_info", Json::object());
  EXPECT_TRUE(second["openPath"].is_null());
  EXPECT_TRUE(second["dataDirNotice"].is_null());
  ::unsetenv("ZOLT_TERMINAL_RENDERER");
  ::unsetenv("ZOLT_UNTRUSTED_AGENTS");
  ::unsetenv("ZOLT_GPU_COMPOSITING");
}

TEST_F(WorkspaceCommands, ReadEditSaveConflict) {
  open();
  const Json read = ok("fs_read_text", Json{{"path", root + "/readme.md"}});
  EXPECT_EQ(read["content"], "hello\r\n");
  EXPECT_EQ(read["encoding"], "utf8");
  // The line ending is reported from the \r\n that SetUp wrote, and the content keeps it
  // unchanged.
  EXPECT_EQ(read["eol"], "crlf");
  // The text is an A and a euro sign. Passing back the modification time from the read lets the
  // save detect a change made in between.
  const Json saved = ok("fs_write_text", Json{{"path", root + "/readme.md"}, {"content", "A\xE2\x82\xAC"},
                                              {"encoding", "utf16le"}, {"expectedMtimeMs", read["mtimeMs"]}});
  // Two bytes of byte order mark and two for each of the two characters make 6.
  EXPECT_EQ(saved["size"], 6);
  // The length is given because the literal contains a zero byte, where a plain C string would
  // end. It is split after \xFE so that the A is not read as a hex digit.
  EXPECT_EQ(base::read_file(root + "/readme.md").value(), std::string("\xFF\xFE" "A\0\xAC\x20", 6));
  // The expected time is one millisecond later than the file's. The two must be equal, so a later
  // expectation is a conflict too.
  EXPECT_EQ(error("fs_write_text", Json{{"path", root + "/readme.md"}, {"content", "x"}, {"encoding", "utf8"},
                                        {"expectedMtimeMs", saved["mtimeMs"].get<std::uint64_t>() + 1}}),
            "Conflict: file changed on disk since it was loaded: " + root + "/readme.md");
  // The encoding is found from the file itself, and it also shows that the refused UTF-8 save
  // changed nothing.
  EXPECT_EQ(ok("fs_read_text", Json{{"path", root + "/readme.md"}})["encoding"], "utf16le");
  // A new file in an existing folder; a missing folder is NotFound; an unknown encoding is refused by the bridge.
  EXPECT_EQ(ok("fs_write_text", Json{{"path", root + "/src/new.txt"}, {"content", "n"}, {"encoding", {{"utf8bom", nullptr}}}})["size"], 4);
  EXPECT_EQ(error("fs_write_text", Json{{"path", root + "/gone/new.txt"}, {"content", "n"}, {"encoding", "utf8"}}),
            "NotFound: not found: " + root + "/gone");
  const auto bad = call("fs_write_text", Json{{"path", root + "/x"}, {"content", "n"}, {"encoding", "latin1"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.value.dump().find("expected one of `utf8`, `utf8bom`, `utf16le`, `utf16be`"), std::string::npos);
}

TEST_F(WorkspaceCommands, ConfinementThroughLinksAndNames) {
  open();
  // The link lies inside the root, but what it points to does not, so checking the text of the
  // path alone would let it through.
  ASSERT_EQ(::symlink((dir / "outside/secret.txt").c_str(), (root + "/leak").c_str()), 0);
  EXPECT_EQ(error("fs_read_text", Json{{"path", root + "/leak"}}),
            "OutsideWorkspace: path is outside the open workspace: " + root + "/leak");
  EXPECT_EQ(error("fs_write_text", Json{{"path", root + "/leak"}, {"content", "x"}, {"encoding", "utf8"}}),
            "OutsideWorkspace: path is outside the open workspace: " + root + "/leak");
  // Refusing the write is not enough; the file behind the link must still hold its old content.
  EXPECT_EQ(base::read_file(dir / "outside/secret.txt").value(), "secret");
  EXPECT_EQ(error("fs_stat", Json{{"path", "relative/path"}}), "InvalidInput: invalid input: path must be absolute: relative/path");
  // Windows device names are refused on this platform as well, and an extension does not help:
  // CON.txt counts as CON.
  EXPECT_EQ(error("fs_create_file", Json{{"path", root + "/CON.txt"}}),
            "InvalidInput: invalid input: invalid name 'CON.txt': reserved device name on Windows");
  EXPECT_EQ(error("fs_create_dir", Json{{"path", "/"}}), "InvalidInput: invalid input: path has no file name: /");
  // Only the last part of a path is created. A missing parent is reported and not made on the way.
  EXPECT_EQ(error("fs_create_dir", Json{{"path", root + "/a/b"}}), "NotFound: not found: " + root + "/a");
  EXPECT_EQ(error("fs_create_file", Json{{"path", dir / "outside/new.txt"}}),
            "OutsideWorkspace: path is outside the open workspace: " + dir / "outside/new.txt");
  EXPECT_EQ(ok("fs_create_dir", Json{{"path", root + "/made"}})["kind"], "dir");
  EXPECT_EQ(ok("fs_create_file", Json{{"path", root + "/made/f.txt"}})["size"], 0);
  // Creating over an existing file fails instead of emptying it.
  EXPECT_EQ(error("fs_create_file", Json{{"path", root + "/made/f.txt"}}), "AlreadyExists: already exists: " + root + "/made/f.txt");
  // For creation the link itself is the entry that exists, so the answer is AlreadyExists and not
  // OutsideWorkspace.
  EXPECT_EQ(error("fs_create_file", Json{{"path", root + "/leak"}}), "AlreadyExists: already exists: " + root + "/leak");
}

TEST_F(WorkspaceCommands, ListDirOrderLinksAndGit) {
  open();
  dir.write("project/.git/HEAD", "x");
  dir.write("project/b.txt", "b");
  dir.write("project/A.txt", "A");
  dir.write("project/a.txt", "a");
  fs::create_directories(root + "/Z");
  ASSERT_EQ(::symlink((root + "/src").c_str(), (root + "/src-link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (root + "/dangling").c_str()), 0);
  const Json listing = ok("fs_list_dir", Json{{"path", root}});
  std::vector<std::string> names;
  for (const auto& e : listing) names.push_back(e["name"].get<std::string>());
  // Folders come first, and a link to a folder counts as one. Case is ignored, so src stands
  // before Z; A.txt goes before a.txt where only the case differs. The .git folder is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"src", "src-link", "Z", "A.txt", "a.txt", "b.txt", "dangling", "readme.md"}));
  EXPECT_EQ(listing[1]["isSymlink"], true);
  EXPECT_EQ(listing[1]["kind"], "dir");
  // A link to nothing is still listed, as a file with size 0 and time 0, so one broken link does
  // not fail the whole folder.
  EXPECT_EQ(listing[6].dump(), Json({{"name", "dangling"}, {"path", root + "/dangling"}, {"kind", "file"},
                                     {"isSymlink", true}, {"size", 0}, {"mtimeMs", 0}}).dump());
  // Finding the prefix at position 0 means the text starts with it. The rest is the system's own
  // wording and is not pinned.
  EXPECT_EQ(error("fs_list_dir", Json{{"path", root + "/readme.md"}}).rfind("Io: i/o error: " + root + "/readme.md: ", 0), 0u);
  EXPECT_EQ(error("fs_read_text", Json{{"path", root + "/src"}}), "InvalidInput: invalid input: is a folder: " + root + "/src");
}

// The tree brings changed rows up to date from these records, so each must be exactly the row the
// folder's own listing gives, and a missing entry must say so rather than fail.
TEST_F(WorkspaceCommands, ListEntriesAnswersTheListingsOwnRecords) {
  open();
  dir.write("project/.git/HEAD", "x");
  dir.write("project/src/lib/x.h", "x");
  ASSERT_EQ(::symlink((root + "/src").c_str(), (root + "/src-link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (root + "/dangling").c_str()), 0);
  // Rows from the folder listings, keyed by path; they are the expected values for fs_list_entries
  // below.
  std::map<std::string, Json> listed;
  for (const auto& folder : {root, root + "/src"}) {
    for (const auto& e : ok("fs_list_dir", Json{{"path", folder}})) listed[e["path"].get<std::string>()] = e;
  }
  const std::vector<std::string> present = {root + "/readme.md", root + "/src", root + "/src-link", root + "/dangling",
                                            root + "/src/main.cpp", root + "/src/lib"};
  // The .git folder exists on disk but counts as absent, because the listing leaves it out. A
  // missing parent gives null as well, not an error.
  const std::vector<std::string> absent = {root + "/.git", root + "/gone.txt", root + "/gone-folder/x", root + "/src/none"};
  Json paths = Json::array();
  for (const auto& p : present) paths.push_back(p);
  for (const auto& p : absent) paths.push_back(p);
  // The same entry twice, and a path written with "." and "..", answer in their own places.
  paths.push_back(root + "/./src/../readme.md");
  const Json answer = ok("fs_list_entries", Json{{"paths", paths}});
  ASSERT_EQ(answer.size(), paths.size());
  // Answers keep the order of the request: 0 to 5 are the present entries, 6 to 9 the absent ones,
  // and 10 is the path written with dots.
  for (std::size_t i = 0; i < present.size(); ++i) EXPECT_EQ(answer[i].dump(), listed.at(present[i]).dump()) << present[i];
  for (std::size_t i = 0; i < absent.size(); ++i) EXPECT_TRUE(answer[present.size() + i].is_null()) << absent[i];
  // The record carries the plain path, not the spelling with dots that was asked for.
  EXPECT_EQ(answer.back().dump(), listed.at(root + "/readme.md").dump());
  EXPECT_EQ(ok("fs_list_entries", Json{{"paths", Json::array()}}), Json::array());

  // Problems of the request fail it whole.
  EXPECT_EQ(error("fs_list_entries", Json{{"paths", {root + "/readme.md", dir.path() + "/outside/secret.txt"}}}),
            "OutsideWorkspace: path is outside the open workspace: " + dir.path() + "/outside/secret.txt");
  EXPECT_EQ(error("fs_list_entries", Json{{"paths", {"relative.txt"}}}), "InvalidInput: invalid input: path must be absolute: relative.txt");
  Json many = Json::array();
  // 1001 paths are one over the limit. None of these files exists, so without the limit the answer
  // would be a list of nulls.
  for (int i = 0; i < 1001; ++i) many.push_back(root + "/f" + std::to_string(i));
  EXPECT_EQ(error("fs_list_entries", Json{{"paths", many}}),
            "InvalidInput: invalid input: at most 1000 entries can be described at once");
}

TEST_F(WorkspaceCommands, RenameMoveCopyDelete) {
  open();
  // Only the case changes, and that must not be taken for a name already in use.
  EXPECT_EQ(ok("fs_rename", Json{{"path", root + "/readme.md"}, {"newName", "README.md"}}), root + "/README.md");
  // Copying a file into its own folder picks a new name, with " copy" set before the extension,
  // and leaves the original alone.
  EXPECT_EQ(ok("fs_copy_into", Json{{"path", root + "/README.md"}, {"destDir", root}}), root + "/README copy.md");
  EXPECT_EQ(ok("fs_move_into", Json{{"path", root + "/README copy.md"}, {"destDir", root + "/src"}}), root + "/src/README copy.md");
  EXPECT_EQ(error("fs_delete", Json{{"path", root}, {"permanent", true}}), "InvalidInput: invalid input: cannot delete a workspace root");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (root + "/out-link").c_str()), 0);
  // Deleting a link to a folder removes the link. If it were followed, the outside folder would be
  // emptied, which the next line rules out.
  EXPECT_TRUE(ok("fs_delete", Json{{"path", root + "/out-link"}, {"permanent", true}}).is_null());
  EXPECT_TRUE(fs::exists(dir / "outside/secret.txt"));
  EXPECT_TRUE(ok("fs_delete", Json{{"path", root + "/src"}, {"permanent", true}}).is_null());
  EXPECT_FALSE(fs::exists(root + "/src"));
  EXPECT_EQ(error("fs_delete", Json{{"path", root + "/src"}, {"permanent", true}}), "NotFound: not found: " + root + "/src");
}

TEST_F(WorkspaceCommands, WatcherReportsSavedFiles) {
  open();
  ok("fs_write_text", Json{{"path", root + "/readme.md"}, {"content", "changed"}, {"encoding", "utf8"}});
  bool seen = false;
  // Waits at most 100 times 50 ms, 5 s, and stops as soon as the path is seen. The sleep comes
  // before the lock, so the emitter can add events meanwhile.
  for (int i = 0; i < 100 && !seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard guard(events_lock);
    for (const auto& [name, payload] : events) {
      if (name != "fs-changed") continue;
      for (const auto& p : payload["paths"]) {
        // Temporary names from saving must not show up in the events; listeners would otherwise
        // see files that are gone a moment later.
        EXPECT_FALSE(p.get<std::string>().ends_with(".zolt-tmp"));
        if (p == root + "/readme.md") seen = true;
      }
    }
  }
  EXPECT_TRUE(seen);
}

// Fetches a URL from the loopback media server; answers the raw response.
std::string http_get(const std::string& url, const std::string& extra = "") {
  const std::string rest = url.substr(std::string("http://").size());
  const std::string host = rest.substr(0, rest.find('/'));
  const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
  const auto fd = test::connect_loopback(port);
  if (!fd) return "";
  test::send_all(fd.get(), fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n{}Connection: close\r\n\r\n",
                                       rest.substr(rest.find('/')), host, extra));
  return test::read_until_close(fd.get());
}

TEST_F(WorkspaceCommands, MediaIsServedReconfinedAndDroppedOnClose) {
  dir.write("data-chat-placeholder", "");
  const std::string chat_file = data.write("chats/files/pasted.png", "PNGDATA");
  // No workspace is open yet: a chat file in the data folder can be served without one, whereas
  // the relative path below is refused.
  const std::string chat_url = ok("media_url", Json{{"path", chat_file}}).get<std::string>();
  EXPECT_NE(http_get(chat_url).find("\r\n\r\nPNGDATA"), std::string::npos);
  EXPECT_EQ(error("media_url", Json{{"path", "relative.png"}}), "NoWorkspace: no workspace is open");

  open();
  dir.write("project/my photo #1.jpg", "JPEGDATA");
  const std::string url = ok("media_url", Json{{"path", root + "/my photo #1.jpg"}}).get<std::string>();
  // The space becomes %20 and the # becomes %23; a bare # would cut the path off as a fragment.
  EXPECT_TRUE(url.ends_with("/my%20photo%20%231.jpg")) << url;
  const std::string token = url.substr(7, url.find('.') - 7);
  EXPECT_EQ(token.size(), 33u);
  EXPECT_EQ(token[0], 'm');
  // Asking again for the same file gives the same address, so addresses already handed out keep
  // working.
  EXPECT_EQ(ok("media_url", Json{{"path", root + "/my photo #1.jpg"}}), url);
  // Both ends of a byte range are included: 0-3 is four bytes, the JPEG of JPEGDATA.
  const std::string response = http_get(url, "Range: bytes=0-3\r\n");
  EXPECT_TRUE(response.starts_with("HTTP/1.1 206 Partial Content\r\nContent-Type: image/jpeg\r\n")) << response;
  EXPECT_TRUE(response.ends_with("\r\n\r\nJPEG"));
  EXPECT_EQ(error("media_url", Json{{"path", root + "/readme.md"}}),
            "InvalidInput: invalid input: " + root + "/readme.md is not an image, a video, a sound file or a PDF");
  EXPECT_EQ(error("media_url", Json{{"path", root + "/src"}}), "InvalidInput: invalid input: " + root + "/src is not a file");

  // A link put in place of the registered file is not followed out of the workspace.
  dir.write("outside/secret.jpg", "SECRET");
  fs::remove(root + "/my photo #1.jpg");
  ASSERT_EQ(::symlink((dir / "outside/secret.jpg").c_str(), (root + "/my photo #1.jpg").c_str()), 0);
  // The address was registered while the path was a real file. The 404 shows that the path is
  // checked again when it is served, not just when it is registered.
  const std::string swapped = http_get(url);
  EXPECT_TRUE(swapped.starts_with("HTTP/1.1 404")) << swapped;
  EXPECT_EQ(swapped.find("SECRET"), std::string::npos);

  // Closing the workspace drops its registrations; chat attachments stay.
  dir.write("project/again.png", "AGAIN");
  const std::string again = ok("media_url", Json{{"path", root + "/again.png"}}).get<std::string>();
  ok("workspace_close", Json::object());
  EXPECT_NE(http_get(again).find("no such file"), std::string::npos);
  EXPECT_NE(http_get(chat_url).find("PNGDATA"), std::string::npos);
}

// Swaps the folder `folder` with the link `link` (to a folder outside the workspace) over and over
// until it is dropped, as a build script or an agent inside the workspace could.
class FolderSwapper {
 public:
  // The thread starts in the initialiser list and uses the paths and both atomics at once, so
  // m_thread must stay the last member declared.
  FolderSwapper(std::string folder, std::string link)
      : m_folder(std::move(folder)), m_link(std::move(link)), m_thread([this] { run(); }) {}
  ~FolderSwapper() {
    // The thread is stopped and joined before the folder is looked at; otherwise another swap
    // could follow the check below.
    m_stop = true;
    m_thread.join();
    // Leave the folder where it started, whichever way the last swap went.
    struct stat info {};
    // A link at the folder's path means that the number of swaps was odd, and one more exchange
    // puts both back.
    if (::lstat(m_folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      ::renameat2(AT_FDCWD, m_folder.c_str(), AT_FDCWD, m_link.c_str(), RENAME_EXCHANGE);
    }
  }
  // Lets a test prove that swaps really took place while its commands ran.
  int swaps() const { return m_swaps.load(); }

 private:
  void run() {
    while (!m_stop.load()) {
      // RENAME_EXCHANGE trades the two names in one step, so neither is ever missing. Two plain
      // renames would leave a gap in which commands fail with NotFound and never meet the link.
      // Failed exchanges are not counted.
      if (::renameat2(AT_FDCWD, m_folder.c_str(), AT_FDCWD, m_link.c_str(), RENAME_EXCHANGE) == 0) ++m_swaps;
    }
  }
  std::string m_folder, m_link;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_swaps{0};
  std::thread m_thread;
};

// The names of an outside folder and what its files hold, to show that nothing there was touched.
std::map<std::string, std::string> folder_snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // An entry that cannot be read is recorded as "?", so it is compared by name alone.
    out[entry.path().filename().string()] = base::read_file(entry.path().string()).value_or("?");
  }
  return out;
}

TEST_F(WorkspaceCommands, AFolderSwappedForALinkNeverLetsReadsOrWritesOut) {
  open();
  dir.write("project/d/f.txt", "inside");
  dir.write("outside/f.txt", "OUTSIDE");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (root + "/l").c_str()), 0);
  // Taken after the outside files are written and before the swapping starts, so any later
  // difference comes from a command.
  const auto outside_before = folder_snapshot(dir / "outside");
  int read_inside = 0;
  int written = 0;
  std::vector<std::string> leaks;
  {
    FolderSwapper swapper(root + "/d", root + "/l");
    for (int i = 0; i < 500; ++i) {
      const auto answer = call("fs_read_text", Json{{"path", root + "/d/f.txt"}});
      // A refusal is a correct outcome here, because the call may have met the link. Only a
      // successful answer can give something away.
      if (!answer.ok) continue;
      // A successful read must have the inside text and also the path that was asked for; a path
      // resolved through the link would name the outside folder.
      if (answer.value["content"] != "inside" || answer.value["path"] != root + "/d/f.txt") {
        leaks.push_back(answer.value.dump());
      }
      ++read_inside;
    }
    for (int i = 0; i < 500; ++i) {
      // Even rounds overwrite the existing f.txt and odd rounds write new.txt, which does not
      // exist at first, so both replacing and creating run against the swaps.
      const std::string target = i % 2 == 0 ? "/d/f.txt" : "/d/new.txt";
      const auto answer = call("fs_write_text", Json{{"path", root + target}, {"content", "inside"}, {"encoding", "utf8"}});
      if (!answer.ok) continue;
      if (answer.value["path"] != root + target) leaks.push_back(answer.value.dump());
      ++written;
    }
    // Without a single swap the loops above would prove nothing, for instance where the file
    // system does not support the exchange.
    EXPECT_GT(swapper.swaps(), 0);
  }
  // The message part is evaluated only when the check fails, and then the list has a first
  // element.
  EXPECT_TRUE(leaks.empty()) << leaks.front();
  EXPECT_EQ(folder_snapshot(dir / "outside"), outside_before);
  // The swapper has put the folder back by now. Each write stored the same word, so the content is
  // known whichever write came last.
  EXPECT_EQ(base::read_file(root + "/d/f.txt").value(), "inside");
  // Most calls meet the folder in place: the guard refuses only what raced.
  EXPECT_GT(read_inside, 0);
  EXPECT_GT(written, 0);
}

TEST_F(WorkspaceCommands, AFolderSwappedForALinkNeverLetsOtherEntryCommandsOut) {
  open();
  // The name keep.txt exists only in the outside folder, so d/keep.txt leads to a file just while
  // d is the link. A rename, delete or move that succeeded on it would change the snapshot.
  dir.write("outside/keep.txt", "OUTSIDE");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (root + "/l").c_str()), 0);
  fs::create_directories(root + "/d");
  const auto outside_before = folder_snapshot(dir / "outside");
  {
    FolderSwapper swapper(root + "/d", root + "/l");
    // What is made inside is removed again at once: the watcher walks the swapped folder anew on
    // every swap it is told of, and a small folder keeps that cheap.
    for (int i = 0; i < 100; ++i) {
      // The answers are ignored, since success and refusal both depend on the moment of the swap.
      // The comparison after the block decides.
      call("fs_create_file", Json{{"path", root + "/d/e"}});
      call("fs_create_dir", Json{{"path", root + "/d/e-dir"}});
      call("fs_rename", Json{{"path", root + "/d/keep.txt"}, {"newName", "renamed.txt"}});
      call("fs_delete", Json{{"path", root + "/d/keep.txt"}, {"permanent", true}});
      call("fs_list_dir", Json{{"path", root + "/d"}});
      call("fs_stat", Json{{"path", root + "/d/keep.txt"}});
      // Here the destination is the swapped folder: a copy that followed the link would leave
      // readme.md or src outside.
      call("fs_copy_into", Json{{"path", root + "/readme.md"}, {"destDir", root + "/d"}});
      call("fs_copy_into", Json{{"path", root + "/src"}, {"destDir", root + "/d"}});
      call("fs_move_into", Json{{"path", root + "/d/keep.txt"}, {"destDir", root + "/src"}});
      // These deletes race with the swaps as well and may be refused, so something can remain for
      // the next round to meet.
      for (const char* made : {"/d/e", "/d/e-dir", "/d/readme.md", "/d/src"}) {
        call("fs_delete", Json{{"path", root + made}, {"permanent", true}});
      }
    }
  }
  EXPECT_EQ(folder_snapshot(dir / "outside"), outside_before);
}

TEST_F(WorkspaceCommands, MediaServerNeverServesAFileSwappedInFromOutside) {
  open();
  dir.write("project/d/pic.png", "INSIDEPNG");
  dir.write("outside/pic.png", "OUTSIDEPNG");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (root + "/l").c_str()), 0);
  // The address is fetched before the swapping starts, while d is the real folder; from then on
  // only the serving is under test.
  const std::string url = ok("media_url", Json{{"path", root + "/d/pic.png"}}).get<std::string>();
  int served = 0;
  int leaked = 0;
  {
    FolderSwapper swapper(root + "/d", root + "/l");
    for (int i = 0; i < 500; ++i) {
      const std::string response = http_get(url);
      // Responses are counted by their content. A 404 or an empty response adds to neither number.
      if (response.find("OUTSIDEPNG") != std::string::npos) ++leaked;
      if (response.ends_with("\r\n\r\nINSIDEPNG")) ++served;
    }
  }
  EXPECT_EQ(leaked, 0);
  // A server that refused everything would leak nothing either, so at least one request must have
  // been served.
  EXPECT_GT(served, 0);
}

TEST_F(WorkspaceCommands, ARootInsideAnotherRootIsNeverDeletedMovedOrRenamed) {
  // The src folder is now a root of its own and at the same time an ordinary entry of the first
  // root, so a check for being inside a root would allow these calls.
  ok("workspace_open", Json{{"paths", Json::array({root, root + "/src"})}});
  // The destination exists, so the move below can only be refused because of what is being moved.
  fs::create_directories(root + "/elsewhere");
  EXPECT_EQ(error("fs_delete", Json{{"path", root + "/src"}, {"permanent", true}}),
            "InvalidInput: invalid input: cannot delete a workspace root");
  EXPECT_EQ(error("fs_move_into", Json{{"path", root + "/src"}, {"destDir", root + "/elsewhere"}}),
            "InvalidInput: invalid input: cannot move a workspace root");
  // The trailing slash must not hide that the path names a root.
  EXPECT_EQ(error("fs_rename", Json{{"path", root + "/src/"}, {"newName", "lib"}}),
            "InvalidInput: invalid input: cannot rename a workspace root");
  EXPECT_TRUE(fs::exists(root + "/src/main.cpp"));
}

TEST_F(WorkspaceCommands, NamesThatAreNotUtf8AreNeverTakenForAnother) {
  open();
  // The byte FF is never valid in UTF-8. Turned into text it becomes the replacement character,
  // whose bytes are EF BF BD, so both files end up with the same path in an answer.
  const std::string raw = root + "/bad\xFF.txt";
  const std::string lossy = root + "/bad\xEF\xBF\xBD.txt";
  dir.write("project/bad\xEF\xBF\xBD.txt", "REAL");
  // Before the raw name exists, the text names the one entry and works as any other.
  EXPECT_EQ(ok("fs_read_text", Json{{"path", lossy}})["content"], "REAL");
  dir.write("project/bad\xFF.txt", "RAW");

  const Json listing = ok("fs_list_dir", Json{{"path", root}});
  // Both rows carry the same path text, and only the one for the raw name is marked with
  // lossyName. A caller can tell them apart by that flag alone.
  int lossy_rows = 0;
  int plain_rows = 0;
  for (const auto& e : listing) {
    if (e["path"] != lossy) continue;
    if (e.value("lossyName", false)) ++lossy_rows;
    else ++plain_rows;
  }
  EXPECT_EQ(lossy_rows, 1);
  EXPECT_EQ(plain_rows, 1);

  // While both files exist, the text could mean either of them, so each of the commands below
  // refuses it rather than pick one. That includes creating, where the name looks merely taken.
  const std::string refused = "InvalidInput: invalid input: the name is ambiguous: an entry there has a name that is not valid UTF-8: " + lossy;
  EXPECT_EQ(error("fs_read_text", Json{{"path", lossy}}), refused);
  EXPECT_EQ(error("fs_stat", Json{{"path", lossy}}), refused);
  EXPECT_EQ(error("fs_write_text", Json{{"path", lossy}, {"content", "x"}, {"encoding", "utf8"}}), refused);
  EXPECT_EQ(error("fs_delete", Json{{"path", lossy}, {"permanent", true}}), refused);
  EXPECT_EQ(error("fs_rename", Json{{"path", lossy}, {"newName", "other.txt"}}), refused);
  EXPECT_EQ(error("fs_create_file", Json{{"path", lossy}}), refused);
  EXPECT_EQ(error("media_url", Json{{"path", lossy}}), refused);
  // Neither file was written, renamed or deleted by the refused calls.
  EXPECT_EQ(base::read_file(raw).value(), "RAW");
  EXPECT_EQ(base::read_file(lossy).value(), "REAL");
  // Other names of that folder are not affected.
  EXPECT_EQ(ok("fs_read_text", Json{{"path", root + "/readme.md"}})["content"], "hello\r\n");
}

TEST_F(WorkspaceCommands, ShellOpenExternalChecksTheLink) {
  const std::string bin = dir / "bin";
  fs::create_directories(bin);
  const std::string log = dir / "opened.txt";
  dir.write("bin/xdg-open", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{}'\n", log));
  ::chmod((bin + "/xdg-open").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  ::setenv("PATH", (bin + ":" + saved_path).c_str(), 1);

  EXPECT_TRUE(ok("shell_open_external", Json{{"url", "HTTPS://Example.com/a?b='c'<d>%20"}}).is_null());
  const std::string exact(2048 - 8, 'a');
  EXPECT_TRUE(ok("shell_open_external", Json{{"url", "https://" + exact}}).is_null());
  // Besides length and scheme, these cover a space, a quote, a no-break space (C2 A0), the delete
  // character and an empty link. The literal after \xA0 is split because the b would be read as a
  // hex digit.
  for (const std::string& bad : {std::string("https://" + exact + "a"), std::string("file:///etc/passwd"),
                                std::string("javascript:alert(1)"), std::string("https://a b"), std::string("https://a\"b"),
                                std::string("https://a\xC2\xA0" "b"), std::string("https://a\x7f"), std::string("")}) {
    EXPECT_EQ(error("shell_open_external", Json{{"url", bad}}), "InvalidInput: invalid input: refusing to open: " + bad);
  }
  // The command can answer before the script has written its line, so this waits up to 100 times
  // 20 ms, 2 s, for both lines.
  for (int i = 0; i < 100; ++i) {
    std::ifstream in(log);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    if (std::count(content.begin(), content.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(log);
  std::string first;
  std::getline(in, first);
  // The two scripts run independently and either may write first, so the first line is checked for
  // whichever scheme spelling it has.
  EXPECT_EQ(first.substr(0, 8), first.starts_with("HTTPS") ? "HTTPS://" : "https://");
  ::setenv("PATH", "/nonexistent", 1);
  // With no xdg-open to be found on PATH, the failed start is reported as an Io error. Only its
  // beginning is compared.
  EXPECT_EQ(error("shell_open_external", Json{{"url", "https://example.com"}}).rfind("Io: ", 0), 0u);
  ::setenv("PATH", saved_path.c_str(), 1);
}

// Gives each row as action, target and detail joined by spaces, oldest first. A missing target or
// detail becomes empty text, so a row without a detail ends in a space, as the expected values do.
// A database error throws.
std::vector<std::string> audit_actions(AppState& state) {
  auto connection = state.db->lock();
  auto query = connection->prepare("SELECT action || ' ' || coalesce(target, '') || ' ' || coalesce(detail, '') "
                                   "FROM audit_log ORDER BY id").value();
  std::vector<std::string> out;
  while (query.step().value()) out.push_back(query.text(0).value());
  return out;
}

TEST_F(WorkspaceCommands, MovesDeletesAndTrustAreAudited) {
  open();
  ok("fs_move_into", Json{{"path", root + "/readme.md"}, {"destDir", root + "/src"}});
  ok("fs_delete", Json{{"path", root + "/src/readme.md"}, {"permanent", true}});
  // The file is already gone, so this delete fails and adds no row; the list below has two
  // entries, not three.
  error("fs_delete", Json{{"path", root + "/src/readme.md"}, {"permanent", true}});
  EXPECT_EQ(audit_actions(*state), (std::vector<std::string>{
                                        "fs.move " + root + "/readme.md " + root + "/src/readme.md",
                                        "fs.delete.permanent " + root + "/src/readme.md ",
                                    }));
}

TEST_F(WorkspaceCommands, TrustCommands) {
  EXPECT_EQ(error("workspace_trust_get", Json::object()), "NoWorkspace: no workspace is open");
  EXPECT_EQ(error("workspace_trust_set", Json{{"trusted", true}}), "NoWorkspace: no workspace is open");
  ok("workspace_open", Json{{"paths", Json::array({root, root + "/src"})}});
  EXPECT_EQ(ok("workspace_trust_get", Json::object())["state"], "undecided");
  const Json trusted = ok("workspace_trust_set", Json{{"trusted", true}});
  EXPECT_EQ(trusted.dump(), Json({{"roots", Json::array({root, root + "/src"})}, {"state", "trusted"}}).dump());
  // The core function that other code asks must agree with what the command answered.
  EXPECT_EQ(open_workspace_trust(*state), TrustLevel::Trusted);
  EXPECT_EQ(ok("workspace_trust_set", Json{{"trusted", false}})["state"], "restricted");
  // A decision for several roots is one row, with the roots joined by a semicolon. Opening the
  // workspace and reading the trust add none.
  EXPECT_EQ(audit_actions(*state), (std::vector<std::string>{"workspace.trust " + root + ";" + root + "/src ",
                                                             "workspace.restrict " + root + ";" + root + "/src "}));
  // A folder below a restricted root is restricted even though nothing about it was decided.
  ok("workspace_open", Json{{"paths", Json::array({root + "/src"})}});
  // Trusts src by itself, before the project above it is restricted again.
  ok("workspace_trust_set", Json{{"trusted", true}});
  ok("workspace_open", Json{{"paths", Json::array({root})}});
  ok("workspace_trust_set", Json{{"trusted", false}});
  fs::create_directories(root + "/deep/er");
  ok("workspace_open", Json{{"paths", Json::array({root + "/deep/er"})}});
  // Nothing was decided for deep/er, so it takes the restriction of the project above it.
  EXPECT_EQ(ok("workspace_trust_get", Json::object())["state"], "restricted");
  ok("workspace_open", Json{{"paths", Json::array({root + "/src"})}});
  // The decision for src itself outweighs the one for its parent folder, even though the parent's
  // was made later.
  EXPECT_EQ(ok("workspace_trust_get", Json::object())["state"], "trusted");
}

TEST_F(WorkspaceCommands, RecentProjects) {
  EXPECT_EQ(ok("recent_list", Json::object()), Json::array());
  std::vector<std::string> folders;
  for (int i = 0; i < 33; ++i) {
    folders.push_back(fmt::format("{}/p{:02}", root, i));
    fs::create_directories(folders.back());
  }
  ok("workspace_open", Json{{"paths", Json::array({folders[0]})}});
  EXPECT_TRUE(ok("recent_pin", Json{{"path", folders[0]}, {"pinned", true}}).is_null());
  // The path is matched as it is written: with the trailing slash it names no stored project. The
  // call succeeds and the folder stays pinned, as the list below shows.
  EXPECT_TRUE(ok("recent_pin", Json{{"path", folders[0] + "/"}, {"pinned", false}}).is_null());
  for (int i = 1; i < 33; ++i) {
    ok("workspace_open", Json{{"paths", Json::array({folders[i]})}});
    // The pause gives each opening a time of its own, so the order of the list is certain.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const Json list = ok("recent_list", Json::object());
  // One pinned project and the 30 most recent others. After p00 come p32 down to p03, while p01
  // and p02 have dropped out.
  ASSERT_EQ(list.size(), 31u);
  EXPECT_EQ(list[0]["path"], folders[0]);
  EXPECT_EQ(list[0]["pinned"], true);
  EXPECT_EQ(list[1]["path"], folders[32]);
  EXPECT_EQ(list[1]["pinned"], false);
  EXPECT_EQ(list[30]["path"], folders[3]);
  ok("workspace_open", Json{{"paths", Json::array({root, root + "/src"})}});
  // A workspace with several roots is listed under its first root with the joined name. It takes
  // place 1, behind the pinned project.
  EXPECT_EQ(ok("recent_list", Json::object())[1]["name"], "project + src");
  ok("recent_remove", Json{{"path", root}});
  EXPECT_NE(ok("recent_list", Json::object())[1]["path"], root);
}

TEST_F(WorkspaceCommands, AFailedRecentRowStillOpensTheFolderWithAWarning) {
  {
    // Stands in for a full disk: every write of a recent-project row fails.
    auto connection = state->db->lock();
    // A TEMP trigger exists just for this connection and is gone when it closes. It fails the
    // insert, so opening the folder goes on while its recent row cannot be written.
    ASSERT_TRUE(connection->exec_script("CREATE TEMP TRIGGER full_disk BEFORE INSERT ON recent_projects "
                                        "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;"));
  }
  const Json info = ok("workspace_open", Json{{"paths", Json::array({root})}});
  EXPECT_EQ(info["roots"], Json::array({root}));
  EXPECT_EQ(ok("workspace_current", Json::object()), info);
  // The row is really missing, so the folder was opened without it and not after a successful
  // retry.
  EXPECT_EQ(ok("recent_list", Json::object()), Json::array());
  std::lock_guard guard(events_lock);
  // Nothing is waited for here, so the warning must have been sent by the time the calls above
  // have answered.
  const auto warning = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.first == "app-warning"; });
  ASSERT_NE(warning, events.end());
  EXPECT_NE(warning->second.get<std::string>().find("database or disk is full"), std::string::npos) << warning->second;
}

TEST_F(WorkspaceCommands, SessionsRoundTripExactly) {
  // One byte over the limit of 2097152. No workspace is open yet, and still the answer is about
  // the size, so the size is checked first.
  EXPECT_EQ(error("workspace_session_save", Json{{"session", std::string(2'097'153, ' ')}}),
            "InvalidInput: invalid input: session state too large");
  EXPECT_EQ(error("workspace_session_load", Json::object()), "NoWorkspace: no workspace is open");
  open();
  EXPECT_TRUE(ok("workspace_session_load", Json::object()).is_null());
  // The uneven spacing and the line break show that the text is stored as given; parsing and
  // writing it again would lose them.
  const std::string doc = "{ \"tabs\" : [1, 2],\n  \"a\": {} }";
  ok("workspace_session_save", Json{{"session", doc}});
  EXPECT_EQ(ok("workspace_session_load", Json::object()), doc);
  // Any JSON value is accepted, not just an object, and saving again replaces the session before
  // it.
  ok("workspace_session_save", Json{{"session", "42"}});
  EXPECT_EQ(ok("workspace_session_load", Json::object()), "42");
  // The text after the prefix comes from the JSON parser and is not pinned.
  EXPECT_EQ(error("workspace_session_save", Json{{"session", "{\"a\":"}}).rfind("InvalidInput: invalid input: session is not valid JSON: ", 0), 0u);
  std::string big(2'097'152, ' ');
  // A 1 followed by spaces is valid JSON of exactly the greatest size allowed.
  big[0] = '1';
  ok("workspace_session_save", Json{{"session", big}});
  ok("workspace_open", Json{{"paths", Json::array({root, root + "/src"})}});
  // Adding a second root keeps the session: the workspace still has the same first root, and the
  // text comes back in full with its trailing spaces.
  EXPECT_EQ(ok("workspace_session_load", Json::object()), big);
}

}  // namespace
}  // namespace zolt
