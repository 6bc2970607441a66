// Pasted text and dropped files brought into the chat file store.
#include "chat/file_intake.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::chat {
namespace {

using test::TempDir;

// Checks how content enters the chat file store: put_file_name decodes a percent-encoded header
// into a name, then save_chat_text and put_chat_file write text or bytes into a store folder. The
// store tests pass a limit of 8 bytes so that nine digits are already too many. For names, an
// absent header gives "file" while an empty one stays empty, broken escapes are kept as they
// stand, and decoded bytes that are not UTF-8 become U+FFFD. A raw non-ASCII byte or a newline
// makes the whole name fall back to "file".
TEST(ChatFileIntakeTest, HeaderNamesDecoded) {
  const struct {
    std::optional<std::string> header;
    std::string name;
  } cases[] = {
      {std::nullopt, "file"},
      {"", ""},
      {"my%20notes%20%C3%A9t%C3%A9.txt", "my notes \xC3\xA9t\xC3\xA9.txt"},
      {"%2f%2F", "//"},
      {"100%.txt", "100%.txt"},
      {"end%4", "end%4"},
      {"end%", "end%"},
      {"%zz", "%zz"},
      {"bad%FF%FE.txt", "bad\xEF\xBF\xBD\xEF\xBF\xBD.txt"},
      {"tab\tok", "tab\tok"},
      {"raw\xC3\xA9", "file"},
      {"nl\nname", "file"},
  };
  for (const auto& c : cases) {
    const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
    EXPECT_EQ(put_file_name(header), c.name) << c.header.value_or("(none)");
  }
}

TEST(ChatFileIntakeTest, SavedTextStoredWholeUpToTheLimit) {
  TempDir data;
  const std::string store = data / "chats/files";
  const auto empty = save_chat_text(store, "pasted.txt", "", 8);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(std::filesystem::is_regular_file(*empty));
  EXPECT_EQ(test::file_text(*empty), "");

  // The limit counts bytes and is inclusive: the accented letter takes two, so these 7 characters
  // are exactly 8 bytes. The CRLF endings must come back unchanged.
  const auto exact = save_chat_text(store, "pasted.txt", "a\r\nb\xC3\xA9\r\n", 8);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(test::file_text(*exact), "a\r\nb\xC3\xA9\r\n");

  const auto over = save_chat_text(store, "pasted.txt", "123456789", 8);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(app_error_message(over.error()), "invalid input: the text is too long to save");
}

TEST(ChatFileIntakeTest, PutFilesAreDescribedAndSizeChecked) {
  TempDir data;
  const std::string store = data / "chats/files";
  const auto put = put_chat_file(store, "../../escape/Report?.md", "# Title\n", 8);
  ASSERT_TRUE(put.has_value());
  EXPECT_EQ(put->name, "Report_.md");
  EXPECT_TRUE(put->copied);
  EXPECT_EQ(put->kind, "text");
  EXPECT_EQ(put->text, "# Title\n");
  // Two levels up is the store itself, so the file sits in a folder of its own and the "../../" in
  // the name had no effect.
  EXPECT_EQ(std::filesystem::path(put->path).parent_path().parent_path(), store);

  // The same name put twice must leave the first file's content alone.
  const auto again = put_chat_file(store, "../../escape/Report?.md", "second", 8);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->path, put->path);
  EXPECT_EQ(test::file_text(put->path), "# Title\n");

  const auto over = put_chat_file(store, "big \xC3\xA9.bin", "123456789", 8);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(app_error_message(over.error()),
            "invalid input: big \xC3\xA9.bin is larger than 200 MB, the most a file dropped or pasted can be");
}

}  // namespace
}  // namespace zolt::chat
