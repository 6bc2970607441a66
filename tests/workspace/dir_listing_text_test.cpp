// The listing written straight out as text must be exactly what the JSON document would write, for
// names that need escaping, names that are not UTF-8, links and folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/json_text.h"
#include "support/temp_dir.h"
#include "workspace/dir_listing.h"

namespace zolt::workspace {
namespace {

std::string document_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonTextTest, StringsAreEscapedAsTheDocumentEscapesThem) {
  const std::string cases[] = {"",
                               "plain",
                               "quote \" mark",
                               "back\\slash",
                               "line\nend\r\n",
                               "tab\t",
                               "\b\f",
                               std::string("nul\0byte", 8),
                               "\x01\x1f\x7f",
                               "ünïcödé ✓ 𝄞",
                               "/a/b c",
                               "\"\\\"\\"};
  for (const auto& value : cases) {
    std::string out;
    base::append_json_string(out, value);
    EXPECT_EQ(out, document_text(Json(value))) << value;
  }
}

TEST(JsonTextTest, ListingTextIsTheDocumentsText) {
  test::TempDir dir;
  for (const char* name : {"plain.txt", "quote\"d", "back\\slash", "new\nline", "tab\tbed", "ctl\x01", "ünï.md"}) {
    dir.write(name, "content");
  }
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "plain.txt", dir / "link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  // A name that is not valid UTF-8 is shown with U+FFFD and marked.
  const int fd = ::open((dir / "bad\xff\xfe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const auto entries = list_dir(dir.path());
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 11u);
  EXPECT_EQ(dir_entries_json_text(*entries).text, document_text(dir_entries_json(*entries)));
  EXPECT_EQ(dir_entries_json_text({}).text, "[]");
}

}  // namespace
}  // namespace zolt::workspace
