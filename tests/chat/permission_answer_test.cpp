/*
 * Checks the exact line that answers a tool permission request. Whole strings are compared, so key
 * order, null fields and the closing newline count as much as the values. One table drives one
 * loop: a row pairs a request and the user's choice with the line expected for it, under the
 * request id r1.
 */
#include "chat/permission_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json.h"

namespace zolt::chat {
namespace {

// Has all three fields an answer can draw on: input, tool_use_id and permission_suggestions.
const Json kFullRequest = Json::parse(R"({
  "subtype": "can_use_tool", "tool_name": "Bash", "input": {"command": "ls"}, "tool_use_id": "toolu_1",
  "permission_suggestions": [{"type": "addRules", "rules": [{"toolName": "Bash"}]}]})");

TEST(PermissionAnswer, TheLinesForEachAnswer) {
  struct Case {
    const char* what;
    Json request;
    bool allow;
    // Counts only together with allow: a deny gives the same line with it or without it.
    bool always;
    // No value gets the standard decline sentence, while an empty string is sent as an empty
    // message, so the two must stay distinct.
    std::optional<std::string> message;
    const char* line;
  };
  // With no input, id or suggestions, an allow falls back to {} for updatedInput and null for
  // toolUseID, and leaves updatedPermissions out.
  const Json bare = Json::parse(R"({"subtype": "can_use_tool", "tool_name": "Read"})");
  // Input that is no object becomes {}, but the id 7 goes back as the number it was; an empty
  // suggestions array counts as none.
  const Json odd = Json::parse(R"({"input": "not an object", "tool_use_id": 7, "permission_suggestions": []})");
  const std::vector<Case> cases = {
      {"allow", kFullRequest, true, false, std::nullopt,
       R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":{"behavior":"allow","updatedInput":{"command":"ls"},"toolUseID":"toolu_1"}}})"},
      {"allow always takes the suggestions", kFullRequest, true, true, std::nullopt,
       R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":{"behavior":"allow","updatedInput":{"command":"ls"},"toolUseID":"toolu_1","updatedPermissions":[{"type":"addRules","rules":[{"toolName":"Bash"}]}]}}})"},
      {"allow always without suggestions", bare, true, true, std::nullopt,
       R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":{"behavior":"allow","updatedInput":{},"toolUseID":null}}})"},
      {"allow always with empty suggestions and odd input", odd, true, true, std::nullopt,
       R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":{"behavior":"allow","updatedInput":{},"toolUseID":7}}})"},
      {"deny without a message", kFullRequest, false, false, std::nullopt,
       R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":{"behavior":"deny","message":"The user declined this in ZOLTMIRVA.","toolUseID":"toolu_1"}}})"},
      {"deny always is the same deny", kFullRequest, false, true, std::nullopt,
       R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":{"behavior":"deny","message":"The user declined this in ZOLTMIRVA.","toolUseID":"toolu_1"}}})"},
      {"deny with an empty message", bare, false, false, std::string(),
       R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":{"behavior":"deny","message":"","toolUseID":null}}})"},
      {"deny with a message", bare, false, false, std::string("not now"),
       R"({"type":"control_response","response":{"subtype":"success","request_id":"r1","response":{"behavior":"deny","message":"not now","toolUseID":null}}})"},
  };
  for (const auto& c : cases) {
    // The table holds each line without its newline, so it is added here; the answer must end in
    // exactly one.
    EXPECT_EQ(permission_response_line("r1", c.request, c.allow, c.always, c.message), std::string(c.line) + "\n")
        << c.what;
  }
}

}  // namespace
}  // namespace zolt::chat
