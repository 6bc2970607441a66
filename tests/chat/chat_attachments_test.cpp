/*
 * Checks how the images and PDFs of a chat message become attachments. convert_images checks each
 * image, then keeps its base64 data in memory when no folder is given, or writes the bytes to a
 * private file that a WrittenImages guard looks after. The guard deletes its files when it is
 * destroyed unless keep() was called first. read_documents takes paths, accepts those that lead
 * into the files folder or the open workspace, and returns the PDF contents as base64. The tests
 * use real temporary folders, so permissions, links and pipes take part.
 */
#include "chat/chat_attachments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "base/json_convert.h"
#include "support/temp_dir.h"

namespace zolt::chat {
namespace {

namespace fs = std::filesystem;

// Makes a PDF by its header only: 9 bytes, then x up to the size, so pdf_of(100) has 91 fillers.
// The first resize never shortens the header; the second cuts it when a size below 9 is asked for.
std::string pdf_of(std::size_t size) {
  std::string content = "%PDF-1.7\n";
  content.resize(std::max(size, content.size()), 'x');
  content.resize(size);
  return content;
}

// A folder that does not exist counts as empty. Names are sorted because the order of a directory
// listing is not defined.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ChatImageArg image(std::string media_type, std::string bytes) {
  return ChatImageArg{std::move(media_type), base::base64_encode(bytes)};
}

TEST(ChatImageArg, ReadsTheObjectOrTheTwoElementArray) {
  const auto from_object = base::json_to<ChatImageArg>(Json{{"mediaType", "image/png"}, {"data", "AAAA"}});
  ASSERT_TRUE(from_object) << from_object.error();
  EXPECT_EQ(from_object->media_type, "image/png");
  EXPECT_EQ(from_object->data, "AAAA");
  // In the array form the place gives the meaning, the type first and then the data, so one
  // element alone is refused below.
  const auto from_array = base::json_to<ChatImageArg>(Json::array({"image/gif", "R0lG"}));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->media_type, "image/gif");
  EXPECT_EQ(from_array->data, "R0lG");

  EXPECT_EQ(base::json_to<ChatImageArg>(Json{{"data", "AAAA"}}).error(), "missing field `mediaType`");
  EXPECT_FALSE(base::json_to<ChatImageArg>(Json::array({"image/png"})));
  EXPECT_FALSE(base::json_to<ChatImageArg>(Json{{"mediaType", 3}, {"data", "AAAA"}}));
  EXPECT_FALSE(base::json_to<ChatImageArg>(Json("image/png")));
}

TEST(ConvertImages, RefusalsAndTheirMessages) {
  const std::string five_mib(kMaxImageBytes, 'p');
  struct Case {
    const char* what;
    std::vector<ChatImageArg> images;
    std::string message;  // empty: accepted
  };
  std::vector<ChatImageArg> thirty_two(32, image("image/png", "x"));
  // Invalid base64 on purpose: getting the message about the count shows that the number of images
  // is checked before their data is decoded.
  std::vector<ChatImageArg> thirty_three(33, ChatImageArg{"image/png", "not base64 at all"});
  // The size limit applies to the decoded bytes, not to the longer base64 text. Types must match
  // exactly, in lower case, and one bad image refuses the whole message.
  const std::vector<Case> cases = {
      {"32 images", thirty_two, ""},
      {"33 images, none decoded", thirty_three, "at most 32 images go with one message"},
      {"upper-case type",
       {image("image/JPEG", "x")},
       "image/JPEG is not an image type the agents read (PNG, JPEG, GIF, WebP)"},
      {"image/jpg", {image("image/jpg", "x")}, "image/jpg is not an image type the agents read (PNG, JPEG, GIF, WebP)"},
      {"not base64", {ChatImageArg{"image/png", "Zm9v YmFy"}}, "the image's data is not base64"},
      {"a data URL", {ChatImageArg{"image/png", "data:image/png;base64,AAAA"}}, "the image's data is not base64"},
      {"exactly 5 MiB", {image("image/webp", five_mib)}, ""},
      {"one byte more", {image("image/webp", five_mib + "p")}, "an image is larger than 5 MB"},
      {"the second one bad",
       {image("image/png", "x"), image("text/plain", "x")},
       "text/plain is not an image type the agents read (PNG, JPEG, GIF, WebP)"},
  };
  for (const auto& c : cases) {
    WrittenImages written;
    const auto converted = convert_images(c.images, std::nullopt, written);
    if (c.message.empty()) {
      ASSERT_TRUE(converted) << c.what << ": " << converted.error().text();
      EXPECT_EQ(converted->size(), c.images.size()) << c.what;
    } else {
      ASSERT_FALSE(converted) << c.what;
      EXPECT_EQ(converted.error().kind(), ErrorKind::InvalidInput) << c.what;
      EXPECT_EQ(converted.error().text(), c.message) << c.what;
    }
    // No folder was given, so the guard must have no file to look after, whether the images were
    // accepted or refused.
    EXPECT_TRUE(written.paths().empty()) << c.what;
  }
}

TEST(ConvertImages, ClaudeKeepsTheDataAsItCameAndWritesNothing) {
  test::TempDir data;
  WrittenImages written;
  const auto converted =
      convert_images({image("image/png", "png bytes"), image("image/gif", "gif")}, std::nullopt, written);
  ASSERT_TRUE(converted);
  ASSERT_EQ(converted->size(), 2u);
  EXPECT_EQ((*converted)[0].media_type, "image/png");
  EXPECT_EQ((*converted)[0].data, base::base64_encode("png bytes"));
  EXPECT_FALSE((*converted)[0].path);
  EXPECT_FALSE((*converted)[0].name);
  EXPECT_EQ((*converted)[1].media_type, "image/gif");
  EXPECT_TRUE(fs::is_empty(data.path()));
}

TEST(ConvertImages, CodexGetsPrivateFilesNamedByUuidWithTheTypesExtension) {
  test::TempDir data;
  const std::string dir = data.path() + "/chats/images";
  // Filled while the guard lives and used after it is gone, to find the files that were kept.
  std::vector<std::string> paths;
  {
    WrittenImages written;
    const auto converted =
        convert_images({image("image/jpeg", "jpeg bytes"), image("image/webp", "webp bytes")}, dir, written);
    ASSERT_TRUE(converted) << converted.error().text();
    ASSERT_EQ(converted->size(), 2u);
    for (const auto& attachment : *converted) {
      ASSERT_TRUE(attachment.path);
      paths.push_back(*attachment.path);
    }
    // Without this call the guard would delete both files at the end of the block.
    written.keep();
  }
  // Kept files stay after the guard goes: the turn owns them now.
  ASSERT_EQ(files_in(dir).size(), 2u);
  EXPECT_NE(paths[0], paths[1]);
  EXPECT_EQ(fs::path(paths[0]).parent_path(), fs::path(dir));
  EXPECT_EQ(fs::path(paths[0]).extension(), ".jpg");
  EXPECT_EQ(fs::path(paths[1]).extension(), ".webp");
  // A UUID in text form is 32 hex digits and 4 hyphens.
  EXPECT_EQ(fs::path(paths[0]).stem().string().size(), 36u);
  std::ifstream in(paths[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "jpeg bytes");

  // The test does not create the folders, so their modes come from convert_images. Only the owner
  // may read the file or enter the folders, and that includes the parent folder made on the way.
  struct stat info{};
  ASSERT_EQ(::stat(paths[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data.path() + "/chats").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ConvertImages, AFailedMessageLeavesNoImageFileBehind) {
  test::TempDir data;
  const std::string dir = data.path() + "/chats/images";
  {
    // The second image is refused after the first one's file was written.
    WrittenImages written;
    const auto converted = convert_images({image("image/png", "one"), ChatImageArg{"image/png", "%%%"}}, dir, written);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().text(), "the image's data is not base64");
    // The failure itself deletes nothing: the first file stays while the guard lives and goes with
    // it at the end of the block.
    EXPECT_EQ(files_in(dir).size(), 1u);
  }
  EXPECT_TRUE(files_in(dir).empty());
  {
    // Both written, then the session refuses the message: the guard is never told to keep them.
    WrittenImages written;
    // The returned attachments are dropped at once, which does not touch the files; only the guard
    // decides what happens to them.
    ASSERT_TRUE(convert_images({image("image/png", "one"), image("image/gif", "two")}, dir, written));
    EXPECT_EQ(files_in(dir).size(), 2u);
  }
  EXPECT_TRUE(files_in(dir).empty());
}

// Gives each test its own files folder and workspace, and a third folder that belongs to neither,
// for paths that must be refused.
class ReadDocuments : public ::testing::Test {
 protected:
  ReadDocuments() { fs::create_directories(files_dir); }

  Result<std::vector<Attachment>> read(const std::vector<std::string>& paths, bool workspace_open = true) {
    // The workspace root is passed in canonical form, since a temporary folder may itself be
    // reached through a link, and resolved paths would then not start with its plain name. No
    // value stands for no open workspace, which leaves files_dir as the one place to read from.
    return read_documents(
        paths, files_dir,
        workspace_open ? std::optional(std::vector<std::string>{fs::canonical(workspace.path())}) : std::nullopt);
  }

  test::TempDir data;
  test::TempDir workspace;
  test::TempDir outside;
  // Must stay below data: members are set up in the order they are declared, and this one uses
  // data's path. It is ready by the time the constructor body creates the folder.
  std::string files_dir = data.path() + "/chats/files";
};

TEST_F(ReadDocuments, FromTheFilesFolderWithoutAWorkspaceAndFromTheWorkspace) {
  const std::string in_files = files_dir + "/ab12/report.pdf";
  fs::create_directories(fs::path(in_files).parent_path());
  std::ofstream(in_files) << pdf_of(100);
  const std::string in_workspace = workspace.write("docs/spec sheet.pdf", pdf_of(64));

  const auto without = read({in_files}, false);
  ASSERT_TRUE(without) << without.error().text();
  ASSERT_EQ(without->size(), 1u);
  EXPECT_EQ((*without)[0].media_type, "application/pdf");
  EXPECT_EQ((*without)[0].data, base::base64_encode(pdf_of(100)));
  EXPECT_EQ((*without)[0].name, "report.pdf");
  EXPECT_FALSE((*without)[0].path);

  const auto both = read({in_workspace, in_files});
  ASSERT_TRUE(both) << both.error().text();
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].name, "spec sheet.pdf");
  EXPECT_EQ((*both)[1].name, "report.pdf");

  // The same file was accepted just above, so the refusal comes from the absent workspace alone.
  // It has its own error kind, apart from the one for a path outside an open workspace.
  const auto no_workspace = read({in_workspace}, false);
  ASSERT_FALSE(no_workspace);
  EXPECT_EQ(no_workspace.error().kind(), ErrorKind::NoWorkspace);
}

TEST_F(ReadDocuments, ALinkInTheFilesFolderDoesNotLeadOutOfIt) {
  const std::string secret = outside.write("secret.pdf", pdf_of(50));
  fs::create_directories(files_dir + "/xy");
  fs::create_symlink(secret, files_dir + "/xy/link.pdf");
  // The path's text lies inside the files folder, but the place it leads to is what counts, so the
  // link has to be followed before the check. The target has a PDF header, so its content is no
  // reason to refuse it.
  const auto read_link = read({files_dir + "/xy/link.pdf"});
  ASSERT_FALSE(read_link);
  EXPECT_EQ(read_link.error().kind(), ErrorKind::OutsideWorkspace) << read_link.error().text();
  EXPECT_FALSE(read({files_dir + "/xy/link.pdf"}, false));
}

TEST_F(ReadDocuments, SignatureAndSizeRules) {
  const std::string fake = workspace.write("fake.pdf", "<html>not a pdf</html>");
  const std::string tiny = workspace.write("tiny.pdf", "%PDF");
  // The file ends before the header is complete, which counts as not a PDF.
  const std::string exactly = workspace.write("exact.pdf", pdf_of(kMaxPdfBytes));
  const std::string over = workspace.write("over.pdf", pdf_of(kMaxPdfBytes + 1));
  // One file of 13 MiB fits, but two make 26 MiB, so the limit has to be on the sum for the
  // message and not on each file.
  const std::string thirteen_a = workspace.write("a.pdf", pdf_of(13u << 20));
  const std::string thirteen_b = workspace.write("b.pdf", pdf_of(13u << 20));
  // Both too large and not a PDF. The expected message is about the content, so the signature is
  // judged before the size.
  const std::string huge_fake = workspace.write("huge.pdf", std::string(kMaxPdfBytes + 10, 'z'));
  fs::create_directories(workspace.path() + "/folder.pdf");
  // Messages name the resolved path, so the expected text is built from the canonical root and not
  // from the path passed in.
  const std::string root = fs::canonical(workspace.path()).string();
  const std::string too_large = "PDFs larger than 24 MB together do not go whole with one message";

  struct Case {
    std::vector<std::string> paths;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{fake}, root + "/fake.pdf is not a PDF"},
      {{tiny}, root + "/tiny.pdf is not a PDF"},
      {{huge_fake}, root + "/huge.pdf is not a PDF"},
      {{workspace.path() + "/folder.pdf"}, root + "/folder.pdf is not a PDF"},
      {{exactly}, ""},
      {{over}, too_large},
      {{thirteen_a}, ""},
      {{thirteen_a, thirteen_b}, too_large},
  };
  for (const auto& c : cases) {
    const auto got = read(c.paths);
    if (c.message.empty()) {
      EXPECT_TRUE(got) << c.paths.front() << ": " << got.error().text();
      continue;
    }
    ASSERT_FALSE(got) << c.paths.front();
    EXPECT_EQ(got.error().kind(), ErrorKind::InvalidInput) << c.paths.front();
    EXPECT_EQ(got.error().text(), c.message);
  }

  const auto missing = read({workspace.path() + "/gone.pdf"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  // The file exists, is small and has a PDF header, so its place is the only reason left to refuse
  // it.
  const auto elsewhere = read({outside.write("x.pdf", pdf_of(20))});
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().kind(), ErrorKind::OutsideWorkspace);
}

TEST_F(ReadDocuments, AFifoIsNeverOpenedForAWaitingRead) {
  const std::string fifo = workspace.path() + "/pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for reading normally waits for a writer, and this one has none, so a plain open
  // would hang the test here. The pipe has to be refused without that wait.
  const auto got = read({fifo});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), fs::canonical(workspace.path()).string() + "/pipe.pdf is not a PDF");
}

}  // namespace
}  // namespace zolt::chat
