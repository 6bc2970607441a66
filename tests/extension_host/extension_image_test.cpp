// An installed extension's image as a data URL: where the file may lie, which types pass, the size cap.
#include "extension_host/extension_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace zolt::extension_host {
namespace {

using test::TempDir;

// Lays out one installed extension, a file outside the extensions folder and an unpacked extension
// that a test can link in.
class ExtensionImage : public ::testing::Test {
 protected:
  // The contents are short words, not real images, so the tests also show that the type is chosen
  // by the file name and not by the bytes.
  ExtensionImage() {
    dir.write("extensions/pub.ext/media/icon.png", "png");
    dir.write("extensions/pub.ext/media/app.ico", "ico");
    dir.write("extensions/pub.ext/media/font.woff2", "woff");
    dir.write("extensions/pub.ext/package.json", "{}");
    dir.write("outside.png", "png");
    dir.write("unpacked/other.ext/logo.svg", "<svg/>");
  }
  Result<std::string> image(const std::string& path) const { return extension_image_data_url(extensions, path); }

  // Must stay above extensions: members are initialised in the order of their declaration, and the
  // path below is built from dir.
  TempDir dir;
  std::string extensions = dir / "extensions";
};

TEST_F(ExtensionImage, AnImageOfAnInstalledExtensionIsADataUrlOfItsType) {
  // An extension folder may be a link to where it was unpacked.
  ASSERT_EQ(::symlink((dir / "unpacked/other.ext").c_str(), (dir / "extensions/other.ext").c_str()), 0);
  // The second path has "." and ".." steps that still end inside the extension, so it is resolved,
  // not refused. "cG5n" is the base64 form of the three letters "png".
  const std::pair<std::string, std::string> accepted[] = {
      {extensions + "/pub.ext/media/icon.png", "data:image/png;base64,cG5n"},
      {extensions + "/pub.ext/media/../media/./icon.png", "data:image/png;base64,cG5n"},
      {extensions + "/pub.ext/media/app.ico", "data:image/x-icon;base64,aWNv"},
      {extensions + "/other.ext/logo.svg", "data:image/svg+xml;base64,PHN2Zy8+"},
  };
  for (const auto& [path, url] : accepted) {
    const auto got = image(path);
    ASSERT_TRUE(got) << path << ": " << app_error_message(got.error());
    EXPECT_EQ(*got, url) << path;
  }
}

TEST_F(ExtensionImage, WhatIsNoImageOfAnInstalledExtensionIsRefusedWithItsReason) {
  // The link's own path lies inside the extension but its target does not. It must be refused,
  // although a link for a whole extension folder is accepted.
  ASSERT_EQ(::symlink((dir / "outside.png").c_str(), (dir / "extensions/pub.ext/media/away.png").c_str()), 0);
  // The "-other" row shares its first letters with the extensions folder without lying in it. As
  // nothing exists there, it gets "not found", like the missing file inside the extension;
  // existing files outside get the refusal about installed extensions.
  const std::pair<std::string, std::string> refused[] = {
      {dir / "outside.png", "invalid input: not a file of an installed extension"},
      {extensions + "/pub.ext/../../outside.png", "invalid input: not a file of an installed extension"},
      {extensions + "/pub.ext/media/away.png", "invalid input: not a file of an installed extension"},
      {extensions + "-other/pub.ext/media/icon.png",
       "not found: " + extensions + "-other/pub.ext/media/icon.png"},
      {extensions + "/pub.ext/missing.png", "not found: " + extensions + "/pub.ext/missing.png"},
      {extensions + "/pub.ext/package.json", "invalid input: not an image"},
      {extensions + "/pub.ext/media/font.woff2", "invalid input: not an image"},
  };
  for (const auto& [path, message] : refused) {
    const auto got = image(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(app_error_message(got.error()), message) << path;
  }
}

TEST_F(ExtensionImage, AFileAboveTheLimitIsTooLargeNamedAsGiven) {
  // One byte above the limit is refused, while the file of exactly the limit further down passes.
  dir.write("extensions/pub.ext/big.png", std::string(kExtensionImageLimit + 1, 'x'));
  // The "./" makes this differ from the resolved path, so finding it in the message proves that
  // the error names the path the caller gave.
  const std::string path = extensions + "/pub.ext/./big.png";
  const auto got = image(path);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::TooLarge);
  EXPECT_NE(app_error_message(got.error()).find(path), std::string::npos) << app_error_message(got.error());
  dir.write("extensions/pub.ext/edge.png", std::string(kExtensionImageLimit, 'x'));
  EXPECT_TRUE(image(extensions + "/pub.ext/edge.png"));
}

}  // namespace
}  // namespace zolt::extension_host
