// The conversation record: which events it keeps, when it writes them and how the file is made.
#include "agent_streams/codex_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace zolt::agent_streams {
namespace {

// Used both as the thread id passed in and as the stem of the expected file name.
constexpr const char* kThread = "0199a1b2-3c4d-4e5f-8a9b-0123456789ab";

// A file that can't be opened gives an empty list, and getline strips the newlines, so a last line
// without one looks the same as a finished line.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The mask removes the file type bits, so the result can be compared with plain octal modes. stat
// follows links; use it only on paths where that is wanted.
mode_t mode_of(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A system event is kept only if its subtype is zolt_note, and that subtype counts for nothing
// without the type. An array must give false, not an exception.
TEST(CodexRecord, KeepsConversationEventsOnly) {
  struct Case {
    const char* event;
    bool kept;
  };
  const Case cases[] = {
      {R"({"type":"user"})", true},
      {R"({"type":"assistant"})", true},
      {R"({"type":"result"})", true},
      {R"({"type":"system","subtype":"zolt_note"})", true},
      {R"({"type":"system","subtype":"init"})", false},
      {R"({"type":"system","subtype":"session_state_changed"})", false},
      {R"({"type":"conversation_reset"})", false},
      {R"({"subtype":"zolt_note"})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_recorded_event(SortedJson::parse(c.event)), c.kept) << c.event;
}

// The name ends up in a path, so the shape check also keeps out slashes. The bad ids include one
// of 35 characters, one of 37, and two of the right length with an "x" or "/" in the wrong place.
TEST(CodexRecord, RecordNamesAreHyphenatedUuids) {
  EXPECT_TRUE(is_record_name(kThread));
  EXPECT_TRUE(is_record_name("0199A1B2-3C4D-4E5F-8A9B-0123456789AB"));
  for (const char* bad : {"", "thread-1", "0199a1b2-3c4d-4e5f-8a9b-0123456789a",
                          "0199a1b2-3c4d-4e5f-8a9b-0123456789abc", "0199a1b2x3c4d-4e5f-8a9b-0123456789ab",
                          "../../../../../../etc/passwd-aaaaaaaaaaaaaaa", "0199a1b2-3c4d-4e5f-8a9b-01234567/9ab"}) {
    EXPECT_FALSE(is_record_name(bad)) << bad;
  }
}

TEST(CodexRecord, FirstTurnWaitsForTheThreadIdThenWritesSortedStampedLines) {
  zolt::test::TempDir dir;
  std::string folder = dir / "chats/codex";
  PendingRecord pending;
  auto user = SortedJson::parse(R"({"type":"user","session_id":"","message":{"role":"user","content":[]}})");
  // The return value is an optional error, so EXPECT_FALSE means nothing went wrong, not that the
  // event was refused.
  EXPECT_FALSE(record_conversation_event(pending, folder, std::nullopt, user, 100));
  EXPECT_FALSE(record_conversation_event(pending, folder, std::nullopt,
                                         SortedJson::parse(R"({"type":"system","subtype":"init"})"), 101));
  // The user event waits for an id; the init event was filtered out and never queued.
  EXPECT_EQ(pending.events.size(), 1U);
  EXPECT_FALSE(std::ifstream(folder + "/" + kThread + ".jsonl").good());

  auto reply =
      SortedJson::parse(R"({"type":"assistant","timestampMs":1,"message":{"role":"assistant","id":"codex-x"}})");
  // The first call with a usable id writes the waiting events ahead of its own. The user line
  // keeps 100, the time it arrived, and the reply's own timestampMs of 1 is replaced by 102.
  EXPECT_FALSE(record_conversation_event(pending, folder, std::string(kThread), reply, 102));
  EXPECT_TRUE(pending.events.empty());

  std::string file = folder + "/" + kThread + ".jsonl";
  EXPECT_EQ(lines_of(file),
            (std::vector<std::string>{
                R"({"message":{"content":[],"role":"user"},"session_id":"","timestampMs":100,"type":"user"})",
                R"({"message":{"id":"codex-x","role":"assistant"},"timestampMs":102,"type":"assistant"})"}));
  // Neither chats nor codex existed before, so the write made the folders too, closed to other
  // users.
  EXPECT_EQ(mode_of(folder), 0700U);
  EXPECT_EQ(mode_of(file), 0600U);

  // Later events append to the same file.
  record_conversation_event(pending, folder, std::string(kThread), SortedJson::parse(R"({"type":"result"})"), 103);
  EXPECT_EQ(lines_of(file).size(), 3U);
}

// An id that fails the name check counts as no id yet: all three events stay queued and not even
// the folder is created.
TEST(CodexRecord, ThreadIdThatIsNoUuidKeepsEventsInMemory) {
  zolt::test::TempDir dir;
  PendingRecord pending;
  for (int i = 0; i < 3; ++i) {
    record_conversation_event(pending, dir / "rec", std::string("thread-abc"), SortedJson::parse(R"({"type":"user"})"),
                              i);
  }
  EXPECT_EQ(pending.events.size(), 3U);
  struct stat info{};
  EXPECT_NE(::stat((dir / "rec").c_str(), &info), 0);
}

// Without a folder there will be nowhere to write, so the event is dropped rather than queued,
// even though the thread id is valid.
TEST(CodexRecord, NoFolderNoRecord) {
  PendingRecord pending;
  EXPECT_FALSE(record_conversation_event(pending, std::nullopt, std::string(kThread),
                                         SortedJson::parse(R"({"type":"user"})"), 1));
  EXPECT_TRUE(pending.events.empty());
}

TEST(CodexRecord, FailedWriteIsReportedAndTheEventsDropped) {
  zolt::test::TempDir dir;
  // A regular file sits where a parent folder is needed, so creating the folder fails whatever the
  // user's permissions.
  std::string blocker = dir.write("taken", "a file where the folder should be");
  PendingRecord pending;
  auto error = record_conversation_event(pending, blocker + "/codex", std::string(kThread),
                                         SortedJson::parse(R"({"type":"user"})"), 1);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("taken"), std::string::npos) << *error;
  // The queue is emptied on failure too, so these events are not tried again with the next one.
  EXPECT_TRUE(pending.events.empty());
}

TEST(CodexRecord, NeverWritesThroughALinkAndTightensAnOldFile) {
  zolt::test::TempDir dir;
  std::string folder = dir / "rec";
  std::string target = dir.write("elsewhere.txt", "keep\n");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(target.c_str(), (folder + "/" + kThread + ".jsonl").c_str()), 0);
  // Here the result means success, the opposite sense of record_conversation_event, whose result
  // is an error.
  EXPECT_FALSE(append_record_lines(folder, kThread, {SortedJson::parse(R"({"type":"user"})")}));
  EXPECT_EQ(lines_of(target), std::vector<std::string>{"keep"});
  // The folder was made with 0755 above; it is tightened even though the write was refused.
  EXPECT_EQ(mode_of(folder), 0700U);

  std::string other = "0199a1b2-3c4d-4e5f-8a9b-0000000000ff";
  // This lands in the folder created above. The explicit chmod makes the starting mode independent
  // of the umask.
  std::string old_file = dir.write("rec/" + other + ".jsonl", "{}\n");
  ASSERT_EQ(::chmod(old_file.c_str(), 0644), 0);
  ASSERT_TRUE(append_record_lines(folder, other, {SortedJson::parse(R"({"type":"user"})")}));
  EXPECT_EQ(mode_of(old_file), 0600U);
  // The old line survives, so the file is appended to. The new line has no timestampMs: stamping
  // happens in record_conversation_event, not here.
  EXPECT_EQ(lines_of(old_file), (std::vector<std::string>{"{}", R"({"type":"user"})"}));
}

}  // namespace
}  // namespace zolt::agent_streams
