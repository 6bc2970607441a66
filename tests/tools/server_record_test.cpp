/*
 * Tests the path of a server's settings from the interface to storage and back: JSON is read into
 * an input, the input is checked and normalised into a record, and the record is written out with
 * its live status. The refusal tests start from an input that passes and spoil one field, so the
 * message can be traced to that field. The same validation call both refuses and cleans up, which
 * is why limits and trimming are tested through it. Making an id from a name is tested separately.
 */
#include "tools/server_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolt::tools {
namespace {

ServerInput stdio_input(std::string name = "Files") {
  ServerInput input;
  input.name = std::move(name);
  input.transport = "stdio";
  input.command = "node";
  return input;
}

ServerInput http_input(std::string url) {
  ServerInput input;
  input.name = "Remote";
  input.transport = "http";
  input.url = std::move(url);
  return input;
}

// Folds both outcomes into one string, so a single comparison shows either a wrong message or an
// input that was accepted by mistake.
std::string refusal(const ServerInput& input) {
  const auto checked = validate_server_input(input);
  if (checked) return "(accepted)";
  return checked.error().text();
}

TEST(ServerInputCheck, RefusesEachBadFieldWithItsMessage) {
  const std::string name_text = "the server needs a name of at most 100 characters";
  const std::string url_text = "an HTTP server needs a URL starting with http:// or https://";
  const std::string args_text = "too many or too long arguments";
  struct Case {
    std::string label;
    ServerInput input;
    std::string message;
  };
  std::vector<Case> cases;
  std::string long_name;
  // é takes two bytes in UTF-8. The 100-character name accepted in the next test is already 200
  // bytes, so the limit counts characters and not bytes.
  for (int i = 0; i < 101; ++i) long_name += "é";
  cases.push_back({"101 characters", stdio_input(long_name), name_text});
  cases.push_back({"only spaces", stdio_input("   "), name_text});
  auto capital = stdio_input();
  capital.transport = "Stdio";
  cases.push_back({"transport case", capital, "the transport is stdio or http"});
  auto blank_command = stdio_input();
  blank_command.command = "   ";
  cases.push_back({"blank command", blank_command, "a stdio server needs a command"});
  cases.push_back({"ftp url", http_input("ftp://example.com"), url_text});
  // The 8 characters of the scheme and 1993 more make 2001. A URL that is too long gets the same
  // message as one with a wrong scheme.
  cases.push_back({"long url", http_input("https://" + std::string(1993, 'a')), url_text});
  auto many = http_input("https://x");
  // Arguments are checked on an HTTP server too, although it has no command to pass them to.
  many.args.assign(101, "a");
  cases.push_back({"101 arguments", many, args_text});
  auto long_arg = stdio_input();
  long_arg.args = {std::string(4001, 'a')};
  cases.push_back({"long argument", long_arg, args_text});
  auto nul_arg = stdio_input();
  // The explicit length keeps the NUL and the b; without it the string would end after the a.
  nul_arg.args = {std::string("a\0b", 3)};
  cases.push_back({"NUL in argument", nul_arg, args_text});
  auto twice = stdio_input();
  // Names that differ in case alone count as the same variable, and the message names the second
  // one.
  twice.env = {{"PATH", "x"}, {"path", "y"}};
  cases.push_back({"env twice", twice, "path is not a valid environment variable name (or appears twice)"});
  auto digit = stdio_input();
  digit.env = {{"1ABC", std::nullopt}};
  cases.push_back({"env digit", digit, "1ABC is not a valid environment variable name (or appears twice)"});
  auto dash = http_input("https://x");
  // An HTTP server's record keeps no environment names, yet a bad one is still refused rather than
  // dropped unseen.
  dash.env = {{"A-B", std::nullopt}};
  cases.push_back({"env dash on http", dash, "A-B is not a valid environment variable name (or appears twice)"});
  // Two reserved names, one in mixed case to show that case is ignored, then a name with a space
  // and one of 129 characters.
  for (const std::string& header : {std::string("Content-Type"), std::string("mcp-SESSION-id"), std::string("X Key"), std::string(129, 'h')}) {
    auto input = http_input("https://x");
    input.headers = {{header, "v"}};
    cases.push_back({"header " + header, input, header + " cannot be used as a header name (or appears twice)"});
  }
  auto header_twice = http_input("https://x");
  header_twice.headers = {{"X-Api-Key", "a"}, {"x-api-key", "b"}};
  cases.push_back({"header twice", header_twice, "x-api-key cannot be used as a header name (or appears twice)"});
  for (const auto& c : cases) EXPECT_EQ(refusal(c.input), c.message) << c.label;
}

TEST(ServerInputCheck, NormalisesWhatItKeeps) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "é";
  EXPECT_EQ(refusal(stdio_input(hundred)), "(accepted)");
  // The scheme alone is enough to pass; no host is asked for.
  EXPECT_EQ(refusal(http_input("https://")), "(accepted)");

  auto input = stdio_input("  Files  ");
  input.command = "  node  ";
  // Name and command are trimmed, but arguments keep their spaces because those may matter to the
  // program. A blank working directory becomes an absent one.
  input.args = {" keep spaces "};
  input.cwd = "   ";
  input.env = {{"_X", "1"}, {"API_KEY", std::nullopt}};
  // Headers mean nothing to a stdio server, so they are dropped without an error. The HTTP case
  // below drops the environment and the command likewise.
  input.headers = {{"Authorization", "x"}};
  // Timeouts are brought into range, not refused: 5 rises to 1000, 10000000 falls to 3600000, and
  // an unset one becomes 60000.
  input.timeout_ms = 5;
  auto saved = validate_server_input(input).value().record;
  EXPECT_EQ(saved.name, "Files");
  EXPECT_EQ(saved.command, "node");
  EXPECT_EQ(saved.args, std::vector<std::string>{" keep spaces "});
  EXPECT_EQ(saved.cwd, std::nullopt);
  EXPECT_EQ(saved.env_names, (std::vector<std::string>{"_X", "API_KEY"}));
  EXPECT_TRUE(saved.header_names.empty());
  EXPECT_EQ(saved.timeout_ms, 1000u);

  auto remote = http_input("  https://example.com/mcp  ");
  remote.env = {{"TOKEN", "x"}};
  remote.headers = {{"Authorization", "x"}};
  remote.command = "ignored";
  remote.timeout_ms = 10000000;
  auto http = validate_server_input(remote).value().record;
  EXPECT_EQ(http.url, "https://example.com/mcp");
  EXPECT_EQ(http.command, std::nullopt);
  EXPECT_TRUE(http.env_names.empty());
  EXPECT_EQ(http.header_names, std::vector<std::string>{"Authorization"});
  EXPECT_EQ(http.timeout_ms, 3600000u);
  EXPECT_EQ(validate_server_input(stdio_input()).value().record.timeout_ms, 60000u);
}

TEST(ServerIds, MadeFromTheName) {
  // Runs of other characters become one dash, and dashes at the ends go: in "Été 2024 / prod" both
  // accented letters are lost, leaving t, 2024 and prod. Ids are cut at 40 characters, and a name
  // with nothing usable gives "server".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Server!", "my-server"},
      {"Été 2024 / prod", "t-2024-prod"},
      {"!!!", "server"},
      {"", "server"},
      {std::string(50, 'A'), std::string(40, 'a')},
      {"  a--b  ", "a-b"},
      {"\u212a", "k"},  // the Kelvin sign lower-cases to an ASCII letter
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(server_id_from_name(name), id) << name;
}

TEST(ServerJson, RecordKeysThenLiveStatus) {
  McpServer record;
  record.id = "files";
  record.name = "Files";
  record.transport = "stdio";
  record.command = "node";
  record.args = {"a"};
  const Json json = write_server_json(record, McpServerStatus{});
  // Comparing the keys as a list pins their order as well as their presence. Fields without a
  // value must still appear, as null.
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "transport", "command", "args", "cwd", "url", "envNames",
                                            "headerNames", "enabled", "timeoutMs", "createdMs", "updatedMs",
                                            "status", "error", "info", "toolCount", "pid", "startedMs"}));
  EXPECT_EQ(json["status"], "stopped");
  EXPECT_TRUE(json["url"].is_null());
  EXPECT_TRUE(json["pid"].is_null());
}

TEST(ServerInputJson, ReadsTheInterfaceRecord) {
  const Json json = Json::parse(R"({"id":null,"name":"F","transport":"stdio","command":"node","args":["a"],
      "env":[{"name":"K","value":null},{"name":"L","value":""}],"headers":[],"enabled":null,"timeoutMs":null,
      "extra":1})");
  // Unknown keys are ignored, and null is accepted for the optional fields.
  const auto input = ServerInput::from_json_value(json).value();
  EXPECT_EQ(input.id, std::nullopt);
  ASSERT_EQ(input.env.size(), 2u);
  // A null value and an empty one must stay distinct after reading: the first means no value was
  // given, the second is a value of its own.
  EXPECT_EQ(input.env[0].value, std::nullopt);
  EXPECT_EQ(input.env[1].value, "");
  EXPECT_EQ(ServerInput::from_json_value(Json::parse(R"({"transport":"stdio"})")).error(), "missing field `name`");
}

}  // namespace
}  // namespace zolt::tools
