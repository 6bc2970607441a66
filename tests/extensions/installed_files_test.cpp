/*
 * Checks how files inside an extension's folder are read, either as text or as a data URL, and how
 * an image or font type is found from a path. The tests of reading build a temporary folder in
 * which ext plays the extension and anything beside it counts as outside. Paths that lead out are
 * refused as invalid input, while a pipe or folder inside gives an i/o error. Size limits and the
 * cleaning of text are checked on the same two readers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/app_error.h"
#include "extensions/image_mime.h"
#include "extensions/installed_files.h"
#include "support/temp_dir.h"

namespace zolt::extensions {
namespace {

using zolt::test::TempDir;

// A null type means the path is no known image or font. The edge cases are a name that is all
// extension (.png), an empty extension (icon.) and a path that ends in a slash.
TEST(ImageMime, ByExtensionIgnoringCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/icon.png", "image/png"}, {"a/b.JPG", "image/jpeg"}, {"x.jpeg", "image/jpeg"}, {"x.svg", "image/svg+xml"},
      {"f.woff2", "font/woff2"},   {"f.OTF", "font/otf"},     {".png", nullptr},        {"icon.", nullptr},
      {"x.bmp", nullptr},          {"noext", nullptr},        {"..", nullptr},          {"a.png/", nullptr},
  };
  for (const auto& [path, mime] : cases) {
    const auto got = image_mime_for(path);
    if (mime) {
      EXPECT_EQ(got, std::optional<std::string>(mime)) << path;
    } else {
      EXPECT_FALSE(got) << path;
    }
  }
}

TEST(ExtensionFiles, DataUrlOfAnImage) {
  TempDir dir;
  dir.write("ext/media/logo.svg", "<svg/>");
  // Six bytes make exactly eight base64 characters, so there is no padding. The leading ./ is
  // accepted.
  EXPECT_EQ(extension_data_url(dir / "ext", "./media/logo.svg").value(), "data:image/svg+xml;base64,PHN2Zy8+");
}

TEST(ExtensionFiles, RefusedPaths) {
  TempDir dir;
  dir.write("ext/package.json", "{}");
  dir.write("secret.txt", "secret");
  ASSERT_EQ(::symlink((dir / "secret.txt").c_str(), (dir / "ext/leak.txt").c_str()), 0);
  // The link has an image's name so that it passes the check of the type, which leaves its target
  // outside the extension as the reason for the refusal.
  ASSERT_EQ(::symlink((dir / "secret.txt").c_str(), (dir / "ext/leak.png").c_str()), 0);
  struct Case {
    const char* path;
    const char* message;
  };
  // The first path would end inside the extension but is still refused for its .. part. The
  // message for ././ shows an empty path, because leading ./ parts are dropped first.
  const Case cases[] = {
      {"media/../package.json", "invalid input: not a file of the extension: media/../package.json"},
      {"", "invalid input: not a file of the extension: "},
      {"././", "invalid input: not a file of the extension: "},
      {"/etc/passwd", "invalid input: not a file of the extension: /etc/passwd"},
      {"leak.txt", "invalid input: not a file of the extension: leak.txt"},
  };
  for (const auto& c : cases) {
    const auto text = extension_read_text(dir / "ext", c.path);
    ASSERT_FALSE(text) << c.path;
    EXPECT_EQ(app_error_message(text.error()), c.message);
  }
  EXPECT_EQ(app_error_message(extension_data_url(dir / "ext", "leak.png").error()),
            "invalid input: not a file of the extension: leak.png");
  // This file does lie in the extension, so the refusal is about its type and has its own message.
  EXPECT_EQ(app_error_message(extension_data_url(dir / "ext", "package.json").error()),
            "invalid input: not an image or font: package.json");
  const auto missing = extension_read_text(dir / "ext", "./nope.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  // A missing file is reported by its full path, with the leading ./ gone.
  EXPECT_EQ(missing.error().text(), dir / "ext/nope.txt");
  EXPECT_EQ(extension_read_text(dir / "ext", "./").error().kind(), ErrorKind::InvalidInput);
}

// What counts is where a link ends, not that it is one. The relative target is resolved from the
// link's own folder, which gives ext/real/readme.md.
TEST(ExtensionFiles, ALinkThatStaysInsideIsFollowed) {
  TempDir dir;
  dir.write("ext/real/readme.md", "inside");
  ASSERT_EQ(::symlink("real/readme.md", (dir / "ext/alias.md").c_str()), 0);
  EXPECT_EQ(extension_read_text(dir / "ext", "alias.md").value(), "inside");
}

TEST(ExtensionFiles, AFolderOrAFifoIsNotReadAsText) {
  TempDir dir;
  dir.write("ext/sub/a", "");
  // Nobody writes to this pipe, so a plain blocking open for reading would wait forever and the
  // test would hang.
  ASSERT_EQ(::mkfifo((dir / "ext/pipe").c_str(), 0600), 0);
  // The system's text of the read, without the path.
  EXPECT_EQ(app_error_message(extension_read_text(dir / "ext", "sub").error()),
            "i/o error: Is a directory (os error 21)");
  EXPECT_EQ(app_error_message(extension_read_text(dir / "ext", "pipe").error()), "i/o error: not a regular file")
      << "must not block on the pipe";
}

// An icon theme names its images and fonts by path: one that names a pipe, a folder or a link out
// of the extension under an image's name is refused without blocking and without reading it.
TEST(ExtensionFiles, AnIconThemesImageMustBeARegularFileOfTheExtension) {
  TempDir dir;
  dir.write("ext/images/ok.svg", "<svg/>");
  // Writing a file below it makes folder.svg a folder that carries an image's name.
  dir.write("ext/folder.svg/a", "");
  dir.write("secret.svg", "<svg>outside</svg>");
  ASSERT_EQ(::mkfifo((dir / "ext/images/pipe.svg").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir / "secret.svg").c_str(), (dir / "ext/images/away.svg").c_str()), 0);
  EXPECT_EQ(extension_data_url(dir / "ext", "images/ok.svg").value(), "data:image/svg+xml;base64,PHN2Zy8+");
  // (path, kind of the refusal)
  const std::pair<const char*, ErrorKind> refused[] = {
      {"images/pipe.svg", ErrorKind::Io},
      {"folder.svg", ErrorKind::Io},
      {"images/away.svg", ErrorKind::InvalidInput},
      {"images/../../secret.svg", ErrorKind::InvalidInput},
      {"/etc/hostname.svg", ErrorKind::InvalidInput},
  };
  // The pipe and the folder lie inside the extension and fail as i/o errors; the others lead
  // outside and are invalid input. /etc/hostname.svg need not exist, since an absolute path is
  // refused as such and not reported as missing.
  for (const auto& [path, kind] : refused) {
    const auto url = extension_data_url(dir / "ext", path);
    ASSERT_FALSE(url) << path;
    EXPECT_EQ(url.error().kind(), kind) << path;
  }
}

// A file of exactly the limit is accepted and one byte more is refused.
TEST(ExtensionFiles, LimitsAreExactAndTheErrorNamesThePathAsGiven) {
  TempDir dir;
  dir.write("ext/exact.png", std::string(kDataUrlLimit, 'a'));
  dir.write("ext/over.png", std::string(kDataUrlLimit + 1, 'a'));
  dir.write("ext/huge.png", std::string(50 * 1024 * 1024, 'a'));
  dir.write("ext/exact.txt", std::string(kTextFileLimit, 'a'));
  dir.write("ext/over.txt", std::string(kTextFileLimit + 1, 'a'));
  EXPECT_TRUE(extension_data_url(dir / "ext", "exact.png"));
  for (const char* name : {"over.png", "./huge.png"}) {
    const auto url = extension_data_url(dir / "ext", name);
    ASSERT_FALSE(url) << name;
    EXPECT_EQ(url.error().kind(), ErrorKind::TooLarge);
    // Both files report one byte over the limit, though one of them holds 50 MiB: the size in the
    // error is not the file's full length.
    EXPECT_EQ(url.error().size(), kDataUrlLimit + 1);
    EXPECT_EQ(url.error().limit(), kDataUrlLimit);
    EXPECT_EQ(url.error().text(), name);
  }
  EXPECT_EQ(extension_read_text(dir / "ext", "exact.txt").value().size(), kTextFileLimit);
  EXPECT_EQ(extension_read_text(dir / "ext", "over.txt").error().size(), kTextFileLimit + 1);
}

TEST(ExtensionFiles, TextLosesLeadingByteOrderMarksAndBadBytes) {
  TempDir dir;
  // The two leading marks go and the one at the end stays, so eleven bytes become five.
  dir.write("ext/bom.txt", "\xEF\xBB\xBF\xEF\xBB\xBFhi\xEF\xBB\xBF");
  // The byte 0xFF is never valid in UTF-8 and becomes the three bytes of U+FFFD. The literal is
  // split because b is a hex digit and would otherwise be taken into the escape.
  dir.write("ext/bad.txt", "a\xFF" "b");
  EXPECT_EQ(extension_read_text(dir / "ext", "bom.txt").value(), "hi\xEF\xBB\xBF");
  EXPECT_EQ(extension_read_text(dir / "ext", "bad.txt").value(), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace zolt::extensions
