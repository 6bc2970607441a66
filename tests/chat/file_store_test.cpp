// The chat file store: safe names, kinds and media types, text taking, fresh private folders and
// describing a file picked by path.
#include "chat/file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "chat/file_kinds.h"
#include "chat/office_fixture.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zolt::chat {
namespace {

using test::TempDir;

// Exercises the chat file store from the outside: cleaning names, choosing a kind and media type,
// taking text, and storing or describing a file picked by path. Tests write fixtures into TempDir
// folders, call the store, then look at both the returned ChatFile record and what is on disk.
// Small helpers carry the repeated steps: this one reads permission bits without following a
// symlink, parent_of climbs from a file towards the store, and describe turns a name and content
// into a record.
mode_t mode_of(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Applied twice to a stored file's path this gives the store, because a file lies one random
// folder below it.
std::string parent_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

TEST(ChatFileStoreTest, SanitizedNames) {
  const std::string long_stem(200, 'n');
  // Cleaning keeps what follows the last slash or backslash, turns forbidden characters and tabs
  // into "_", and trims outer spaces and trailing dots. Device names get a leading "_" with or
  // without an extension, but "COM10" and "CON " are not such names. Length is held to 150: 147
  // x's plus ".PDF" would be 151, so one x goes and the extension is lowered. A stem of 200
  // without an extension is cut to 149, and a 30-letter extension is dropped altogether, leaving
  // 129 letters.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a/b\\c.txt", "c.txt"},
      {"what?.txt", "what_.txt"},
      {"tab\there", "tab_here"},
      {"<a>:\"b\"|*", "_a___b___"},
      {"  report.pdf. . ", "report.pdf"},
      {"...", "file"},
      {"", "file"},
      {"dir/", "file"},
      {"con", "_con"},
      {"Lpt1.log", "_Lpt1.log"},
      {"COM10.txt", "COM10.txt"},
      {"CON .txt", "CON .txt"},
      {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.md", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.md"},
      {std::string(150, 'x'), std::string(150, 'x')},
      {std::string(147, 'x') + ".PDF", std::string(146, 'x') + ".pdf"},
      {long_stem, std::string(149, 'n')},
      {long_stem + "." + std::string(30, 'e'), std::string(129, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_chat_file_name(c.in), c.out) << c.in;
}

TEST(ChatFileStoreTest, Extensions) {
  // The extension is what follows the last dot of the last path component, in lower case. A
  // leading dot, as in ".bashrc", and a trailing one give none, and the dot in "dir.d/file"
  // belongs to the folder.
  const struct {
    std::string name;
    std::string extension;
  } cases[] = {{".bashrc", ""},   {"archive.tar.GZ", "gz"},     {"notes.", ""},
               {"Makefile", ""},  {"x.gitignore", "gitignore"}, {"..", ""},
               {"dir.d/file", ""}};
  for (const auto& c : cases) EXPECT_EQ(chat_file_extension(c.name), c.extension) << c.name;
}

TEST(ChatFileStoreTest, StoredFilesArePrivateAndNeverMeet) {
  TempDir data;
  const std::string store = chat_files_dir(data.path());
  // Both names clean to "same.txt", so only separate folders keep the second write from replacing
  // the first.
  const auto first = store_chat_file(store, "../same.txt", "one");
  const auto second = store_chat_file(store, "same.txt", "two");
  ASSERT_TRUE(first && second);
  EXPECT_NE(parent_of(*first), parent_of(*second));
  EXPECT_EQ(test::file_text(*first), "one");
  EXPECT_EQ(test::file_text(*second), "two");
  EXPECT_EQ(std::filesystem::path(*first).filename(), "same.txt");
  EXPECT_EQ(parent_of(parent_of(*first)), store);
  // The folder between the store and the file has a 12-character name.
  EXPECT_EQ(std::filesystem::path(parent_of(*first)).filename().string().size(), 12u);
  // Folders made on the way are closed to other users too, not just the innermost one: 0700 for
  // folders, 0600 for the file.
  EXPECT_EQ(mode_of(data / "chats"), 0700u);
  EXPECT_EQ(mode_of(store), 0700u);
  EXPECT_EQ(mode_of(parent_of(*first)), 0700u);
  EXPECT_EQ(mode_of(*first), 0600u);
}

TEST(ChatFileStoreTest, FreshFolderNeverReusesAnExistingOne) {
  TempDir data;
  // The random names cannot be forced to clash here; what is checked is that every folder answered
  // is new and that a name that exists cannot be made again (the error that sends a clash to
  // another draw instead of into another attachment's folder).
  const std::string store = chat_files_dir(data.path());
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto folder = new_chat_file_folder(store);
    ASSERT_TRUE(folder.has_value());
    // insert reports false for a path that is already in the set, so a repeated folder fails here.
    EXPECT_TRUE(seen.insert(*folder).second);
    // Making an existing name again fails, which is what sends a clash to another draw.
    EXPECT_NE(::mkdir(folder->c_str(), 0700), 0);
  }
}

// Writes the content under the given name and describes it where it lies, as not copied. Long
// office text would go below "long". On failure the expectation is recorded and an empty record
// returned, so a table of cases can run on to its end.
ChatFile describe(const TempDir& dir, const std::string& name, const std::string& content) {
  const std::string path = dir.write(name, content);
  auto record = describe_chat_file(path, name, false, dir / "long");
  EXPECT_TRUE(record.has_value());
  return record.value_or(ChatFile{});
}

TEST(ChatFileStoreTest, KindsAndMediaTypes) {
  TempDir dir;
  // Content can overrule the name: "notes.txt" and "noext" both start with "%PDF-" and are
  // therefore pdf. An unknown extension is settled by content as well, so three control bytes are
  // "other" while an empty file counts as text. The length given for "data.bin" is needed because
  // a plain literal would end at its leading zero byte.
  const struct {
    std::string name;
    std::string content;
    std::string kind;
    std::string media;
  } cases[] = {
      {"photo.JPG", "\xFF\xD8", "image", "image/jpeg"},
      {"icon.ico", "", "image", "image/ico"},
      {"logo.svg", "<svg/>", "image", "image/svg+xml"},
      {"clip.mov", "", "video", "video/quicktime"},
      {"clip.mkv", "", "video", "video/mkv"},
      {"song.mp3", "", "audio", "audio/mpeg"},
      {"voice.m4a", "", "audio", "audio/m4a"},
      {"bundle.zip", "PK\x03\x04", "archive", "application/octet-stream"},
      {"paper.pdf", "", "pdf", "application/pdf"},
      {"notes.txt", "%PDF-1.7 ...", "pdf", "application/pdf"},
      {"noext", "%PDF-1.4", "pdf", "application/pdf"},
      {"data.bin", std::string("\x00\x01\x02", 3), "other", "application/octet-stream"},
      {"empty.weird", "", "text", "text/plain"},
  };
  for (const auto& c : cases) {
    const auto record = describe(dir, c.name, c.content);
    EXPECT_EQ(record.kind, c.kind) << c.name;
    EXPECT_EQ(record.media_type, c.media) << c.name;
    EXPECT_EQ(record.size, c.content.size()) << c.name;
  }
}

TEST(ChatFileStoreTest, TextTakenFromTextFiles) {
  TempDir dir;
  const std::string cp1250 = "P\xF8\xEDli\x9A \x8A";  // "Příliš Š" in Windows-1250
  // Characters are counted as code points after decoding and without the byte order mark: the
  // UTF-16 file holds h, i and one surrogate pair, so 3. A lone surrogate becomes U+FFFD. A final
  // newline does not open another line, so "a\nb\n" has 2. Text of nothing but whitespace is left
  // out of the record yet still counted. The same Windows-1250 bytes are text under ".txt" but
  // "other" under ".dat", and a zero byte after 9,000 letters keeps the kind but loses the text
  // and the counts.
  const struct {
    std::string name;
    std::string content;
    std::string kind;
    std::optional<std::string> text;
    std::uint64_t chars;
    std::uint64_t lines;
  } cases[] = {
      {"a.md", "a\nb\n", "text", "a\nb\n", 4, 2},
      {"one.txt", "x", "text", "x", 1, 1},
      {"spaces.txt", "   \n", "text", std::nullopt, 4, 1},
      {"bom.txt", "\xEF\xBB\xBFhi", "text", "hi", 2, 1},
      {"utf16.txt", std::string("\xFF\xFEh\0i\0\x3D\xD8\x00\xDE", 10), "text", "hi\xF0\x9F\x98\x80", 3, 1},
      {"utf16be.dat", std::string("\xFE\xFF\0h\xD8\x00", 6), "text", "h\xEF\xBF\xBD", 2, 1},
      {"legacy.txt", cp1250, "text", "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xA0", 8, 1},
      {"legacy.dat", cp1250, "other", std::nullopt, 0, 0},
      {"late-zero.txt", std::string(9000, 'a') + std::string(1, '\0'), "text", std::nullopt, 0, 0},
      {"empty", "", "text", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    const auto record = describe(dir, c.name, c.content);
    EXPECT_EQ(record.kind, c.kind) << c.name;
    EXPECT_EQ(record.text, c.text) << c.name;
    EXPECT_EQ(record.text_chars, c.chars) << c.name;
    EXPECT_EQ(record.text_lines, c.lines) << c.name;
    // A text path is for long office text, so none of these short files may have one.
    EXPECT_FALSE(record.text_path.has_value()) << c.name;
  }
}

TEST(ChatFileStoreTest, LargeTextFilesAreNotRead) {
  TempDir dir;
  // At 17 MiB the kind still comes out as text, but the count of 0 shows that the content was not
  // taken in at all, unlike the 150,000 letters below.
  const auto big = describe(dir, "big.log", std::string(17 * 1024 * 1024, 'a'));
  EXPECT_EQ(big.kind, "text");
  EXPECT_FALSE(big.text.has_value());
  EXPECT_EQ(big.text_chars, 0u);

  // Long plain text is counted but not kept: without a folder it has nowhere to go.
  const auto long_md = describe(dir, "long.md", std::string(150'000, 'm'));
  EXPECT_FALSE(long_md.text.has_value());
  EXPECT_FALSE(long_md.text_path.has_value());
  EXPECT_EQ(long_md.text_chars, 150'000u);
}

TEST(ChatFileStoreTest, LongOfficeTextGoesToAFileOfItsOwn) {
  TempDir dir;
  const std::string path = dir / "report.docx";
  // The repeated letter compresses well, so the document is small while the text taken from it is
  // long.
  test::write_zip(path, test::docx_parts(test::para(std::string(150'000, 'w'))));
  const auto record = describe_chat_file(path, "report.docx", false, dir / "store");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->kind, "word");
  // Long text is moved, not duplicated: the record has either the text inline or a path to it, and
  // the character count is kept in both cases.
  EXPECT_FALSE(record->text.has_value());
  EXPECT_EQ(record->text_chars, 150'000u);
  ASSERT_TRUE(record->text_path.has_value());
  EXPECT_EQ(std::filesystem::path(*record->text_path).filename(), "report.docx.txt");
  // The text file gets a fresh folder in the store just as an attachment does, even though the
  // document itself stays outside.
  EXPECT_EQ(parent_of(parent_of(*record->text_path)), dir / "store");
  EXPECT_EQ(test::file_text(*record->text_path), std::string(150'000, 'w'));

  // An office file that is no archive is attached without text.
  const auto broken = describe(dir, "broken.xlsx", "not a zip");
  EXPECT_EQ(broken.kind, "excel");
  EXPECT_FALSE(broken.text.has_value());
  EXPECT_FALSE(broken.parts.has_value());
}

TEST(ChatFileStoreTest, RecordJsonKeepsItsKeyOrder) {
  // The fields are filled by position, so reordering the members of ChatFile changes what this
  // record means.
  ChatFile record{"/p/a.xlsx", "a.xlsx", 3, "excel", "m", true, std::nullopt, 0, 0, std::nullopt, "1 sheet"};
  const Json json = chat_file_to_json(record);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // Absent values are written as null instead of being left out: "text" and "textPath" have no
  // value here but keep their place among the keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "size", "kind", "mediaType", "copied", "text", "textChars",
                                            "textLines", "textPath", "parts"}));
  EXPECT_TRUE(json["text"].is_null());
  EXPECT_EQ(json["parts"], "1 sheet");
}

TEST(ChatFileStoreTest, FromPathCopiesOrDescribesInPlace) {
  TempDir data;
  TempDir outside;
  TempDir workspace;
  const std::string store = chat_files_dir(data.path());
  const std::string own = outside.write("Own File.txt", "hello");
  ::chmod(own.c_str(), 0755);
  ::symlink(own.c_str(), (outside / "link.txt").c_str());

  // The path given is a symlink, and the record takes its name from the target, "Own File.txt",
  // not from "link.txt".
  const auto copied = chat_file_from_path(data.path(), std::nullopt, outside / "link.txt");
  ASSERT_TRUE(copied.has_value());
  EXPECT_TRUE(copied->copied);
  EXPECT_EQ(copied->name, "Own File.txt");
  EXPECT_EQ(parent_of(parent_of(copied->path)), store);
  EXPECT_EQ(copied->text, "hello");
  // The copy is private whatever the original's permissions were.
  EXPECT_EQ(mode_of(copied->path), 0600u);

  // Picking the same file again makes a second copy, so the two attachments do not depend on each
  // other.
  const auto again = chat_file_from_path(data.path(), std::nullopt, own);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->path, copied->path);

  // Files in the store and in the workspace are described where they are.
  const auto in_store = chat_file_from_path(data.path(), std::nullopt, copied->path);
  ASSERT_TRUE(in_store.has_value());
  EXPECT_FALSE(in_store->copied);
  EXPECT_EQ(in_store->path, copied->path);
  // The workspace root is passed in canonical form, with symlinks resolved.
  const std::string root = std::filesystem::canonical(workspace.path()).string();
  const std::string tracked = workspace.write("src/main.rs", "fn main() {}");
  const auto in_workspace = chat_file_from_path(data.path(), std::vector<std::string>{root}, tracked);
  ASSERT_TRUE(in_workspace.has_value());
  EXPECT_FALSE(in_workspace->copied);
  EXPECT_EQ(in_workspace->path, tracked);

  // A file over 1 GiB is never copied (a sparse file costs no disk here).
  const std::string huge = outside / "huge.mkv";
  {
    std::ofstream out(huge);
  }
  // Growing the file to 2 GiB allocates no data blocks on file systems with sparse files. The
  // record still reports the full size, and the kind comes from the extension since there is no
  // content to go by.
  ASSERT_EQ(::truncate(huge.c_str(), 2LL * 1024 * 1024 * 1024), 0);
  const auto big = chat_file_from_path(data.path(), std::nullopt, huge);
  ASSERT_TRUE(big.has_value());
  EXPECT_FALSE(big->copied);
  EXPECT_EQ(big->path, std::filesystem::canonical(huge).string());
  EXPECT_EQ(big->kind, "video");
  EXPECT_EQ(big->size, 2ULL * 1024 * 1024 * 1024);
}

TEST(ChatFileStoreTest, FromPathErrors) {
  TempDir data;
  TempDir outside;
  // A folder exists but is no regular file, so it is invalid input, and the message names its
  // resolved path.
  const auto folder = chat_file_from_path(data.path(), std::nullopt, outside.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(app_error_message(folder.error()),
            "invalid input: " + std::filesystem::canonical(outside.path()).string() + " is not a file");

  // A relative path is refused as invalid input, a different kind from the NotFound that an
  // absolute path to nothing gives below.
  const auto relative = chat_file_from_path(data.path(), std::nullopt, "notes.txt");
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error().kind(), ErrorKind::InvalidInput);

  const auto missing = chat_file_from_path(data.path(), std::nullopt, outside / "gone.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace zolt::chat
