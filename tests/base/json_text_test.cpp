#include <gtest/gtest.h>

#include <string>

#include "base/json_text.h"

namespace zolt::base {
namespace {

std::string written(const Json& value) {
  std::string out = "<";
  append_json(out, value);
  return out.substr(1);
}

std::string reference(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Every control byte, the two that are always escaped, DEL and the bytes around the ranges the
// writer checks sixteen at a time, each alone and inside runs longer than one block.
std::string every_byte_below_0x80() {
  std::string text;
  for (int c = 0; c < 0x80; ++c) text += static_cast<char>(c);
  return text;
}

TEST(JsonText, WritesValuesByteForByteAsTheDocumentsOwnWriter) {
  const std::string long_run(40, 'a');
  const Json cases[] = {
      Json(),
      Json(true),
      Json(-12),
      Json(18446744073709551615u),
      Json(0.1),
      Json(1e300),
      Json(""),
      Json(every_byte_below_0x80()),
      Json(long_run + "\x1b[31m\"quoted\"\\" + long_run + "\r\n" + long_run),
      Json(long_run + "\x01" + long_run.substr(0, 15) + "\x1f"),
      Json("caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x80 \xf0\x9f\x98\x80 " + long_run + "\xe2\x80\xa8\x7f"),
      // Not valid UTF-8: a lone continuation byte, a cut character, an overlong form, a surrogate.
      Json(long_run + "\x80" + long_run),
      Json("end cut \xe2\x94"),
      Json("\xc0\xafover \xed\xa0\x80sur " + long_run),
      // Escapes that outgrow the room written for the text: the room grows on the way.
      Json(std::string(5000, '\x01') + long_run + std::string(3000, '"')),
      Json::array(),
      Json::object(),
      Json{{"event", "data"}, {"data", "line\n\ttab"}},
      Json{{"z", 1}, {"a", Json::array({1, "two", nullptr, Json::object({{"k\x02", "v"}})})}},
      Json{{"bad \xff key", "x"}},
  };
  for (const Json& value : cases) {
    EXPECT_EQ(written(value), reference(value)) << reference(value);
  }
}

TEST(JsonText, TheUncheckedWriterWritesValidTextAsTheDocumentDoes) {
  const std::string long_run(40, 'a');
  for (const std::string& text : {every_byte_below_0x80(), std::string(9000, '\\') + "\xe2\x94\x80",
                                  long_run + "caf\xc3\xa9\r\n" + long_run + "\xf0\x9f\x98\x80\x7f"}) {
    std::string out = "<";
    append_json_string(out, text);
    EXPECT_EQ(out.substr(1), reference(Json(text)));
  }
}

TEST(JsonText, AStringIsAppendedOnlyWhenItIsValidUtf8) {
  std::string out = "[";
  EXPECT_TRUE(append_json_string_if_valid(out, "a\x1b\xc3\xa9"));
  EXPECT_EQ(out, "[\"a\\u001b\xc3\xa9\"");
  EXPECT_FALSE(append_json_string_if_valid(out, std::string(20, 'b') + "\xc3"));
  EXPECT_EQ(out, "[\"a\\u001b\xc3\xa9\"");
}

TEST(JsonText, ABatchOfTerminalOutputParsesBackToItself) {
  // A 64 KiB batch as a terminal sends it: colours, controls, wide and combining characters.
  std::string batch;
  while (batch.size() < 65536) batch += "\x1b[1;32mok\x1b[0m \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81\t\"x\"\\\x07\r\n";
  std::string out;
  append_json(out, Json{{"event", "data"}, {"data", batch}});
  EXPECT_EQ(Json::parse(out)["data"], batch);
}

}  // namespace
}  // namespace zolt::base
