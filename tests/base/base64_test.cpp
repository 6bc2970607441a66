#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace zolt::base {
namespace {

TEST(Base64, RoundTripsEveryLengthAndByte) {
  // The RFC's own vectors first, then every byte value at every tail length.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(base64_encode(plain), coded);
    EXPECT_EQ(base64_decode(coded), std::string(plain));
    EXPECT_EQ(base64_decoded_size(coded), std::string(plain).size());
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t cut = 0; cut < 4; ++cut) {
    const std::string bytes = all.substr(cut);
    const std::string coded = base64_encode(bytes);
    EXPECT_EQ(base64_decode(coded), bytes);
    EXPECT_EQ(base64_decoded_size(coded), bytes.size());
  }
}

TEST(Base64, RefusesEverythingThatIsNotCanonical) {
  for (const char* text : {
           "Zg",        // padding missing
           "Zg=",       // padding short
           "Zh==",      // unused bits set: would decode like "Zg=="
           "Zm9=",      // unused bits set: would decode like "Zm8="
           "Zm 9v",     // white space
           "Zm9v\n",    // a line end
           "Z===",      // too much padding
           "Zg==Zg==",  // padding in the middle
           "A=B=",      // "=" where a character belongs
           "Zm9-",      // URL-safe alphabet
           "Zm9_",
       }) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace zolt::base
