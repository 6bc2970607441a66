// preview_save_shot through the command table: base64 checked first, the project's folder when a
// workspace is open, else the data directory's.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/base64.h"
#include "support/command_harness.h"
#include "support/file_text.h"

namespace zolt {
namespace {

// The eight-byte PNG signature followed by text that is no image data. It is accepted, so the
// command looks at the start of the data and does not decode the picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "image";

TEST(PreviewSaveShot, StoresInTheDataDirectoryWithoutAWorkspace) {
  test::CommandHarness harness;
  const std::string path = harness.ok("preview_save_shot", {{"data", base::base64_encode(kPng)}});
  EXPECT_TRUE(path.starts_with(harness.state->data_dir + "/previews/preview-")) << path;
  EXPECT_EQ(test::file_text(path), kPng);
  EXPECT_TRUE(std::filesystem::exists(harness.state->data_dir + "/previews/.gitignore"));
}

TEST(PreviewSaveShot, StoresInTheFirstRootOfTheWorkspace) {
  test::CommandHarness harness;
  test::TempDir project;
  harness.open_workspace({project.path()});
  const std::string path = harness.ok("preview_save_shot", {{"data", base::base64_encode(kPng)}});
  // The project path is made canonical before comparing, since a temporary folder may be reached
  // through a symbolic link.
  EXPECT_EQ(std::filesystem::path(path).parent_path(),
            std::filesystem::canonical(project.path()) / ".zolt" / "previews");
}

TEST(PreviewSaveShot, RefusesBadInput) {
  test::CommandHarness harness;
  const std::string encoded = base::base64_encode(kPng);
  // Decoding is strict, so a line break or a data URL prefix fails as base64. An empty string is
  // valid base64 for zero bytes and fails only at the signature check, as the JPEG does.
  const std::pair<std::string, std::string> cases[] = {
      {encoded.substr(0, 4) + "\n" + encoded.substr(4), "invalid input: the screenshot is not base64"},
      {"data:image/png;base64," + encoded, "invalid input: the screenshot is not base64"},
      {"", "invalid input: not a PNG screenshot"},
      {base::base64_encode("\xFF\xD8\xFF\xE0 a jpeg"), "invalid input: not a PNG screenshot"},
  };
  for (const auto& [data, message] : cases) {
    EXPECT_EQ(harness.fails("preview_save_shot", {{"data", data}}, "InvalidInput"), message) << data;
  }
  // The padding is part of canonical base64.
  std::string unpadded = base::base64_encode(kPng + "x");
  // The signature, `image` and `x` make 14 bytes, two more than a multiple of three, so the
  // encoding ends in one `=`. Without padding here the loop would strip nothing and the check
  // below would test nothing.
  ASSERT_EQ(unpadded.back(), '=');
  while (unpadded.back() == '=') unpadded.pop_back();
  EXPECT_EQ(harness.fails("preview_save_shot", {{"data", unpadded}}, "InvalidInput"),
            "invalid input: the screenshot is not base64");
}

}  // namespace
}  // namespace zolt
