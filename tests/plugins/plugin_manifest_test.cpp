/*
 * Checks the reading of a plugin's manifest: the file limits first, then the JSON form, then the
 * rules for its values, and last how an accepted manifest is written back as JSON. Small helpers
 * assemble manifest text from pieces, the fixture writes it into a folder with a few real files,
 * and the outcome is reduced to a message that is empty on success. The tables compare whole
 * messages, so wording, position and the order of the checks are all fixed by them. When a
 * manifest has several faults, the one reported shows which check runs first.
 */
#include "plugins/plugin_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zolt::plugins {
namespace {

// A plugin folder with a page and an icon, so that file rules can pass.
class ManifestTest : public ::testing::Test {
 protected:
  // The icon and page rules need real files. The same files also make sure that a path such as
  // "img/../page.html" is refused for its form and not because its target is missing.
  ManifestTest() {
    folder.write("page.html", "<p>hi</p>");
    folder.write("img/icon.png", "png");
    folder.write("sub/dir/keep.txt", "x");
  }

  Result<Manifest> read(const std::string& text) {
    // Writes under the same name each time, so one test can try many manifests in turn and each
    // replaces the last.
    folder.write(std::string(kManifestName), text);
    return read_plugin_manifest(folder.path());
  }

  // The display text of the refusal ("" when the manifest was accepted).
  std::string refusal(const std::string& text) {
    auto manifest = read(text);
    // Because success gives an empty string, comparing with "" in the tables means that the
    // manifest was accepted.
    return manifest ? "" : app_error_message(manifest.error());
  }

  test::TempDir folder;
};

// Returns the three required fields without the braces, so that a caller can add more fields or
// close the object itself. The id goes in unescaped.
std::string base_fields(const std::string& id = "acme.hello") {
  return R"("id": ")" + id + R"(", "name": "Hello", "version": "1.0")";
}

std::string with(const std::string& extra) {
  return "{" + base_fields() + ", " + extra + "}";
}

// The text lands between the brackets of the commands array, so it may hold several command
// objects separated by commas.
std::string command_with(const std::string& fields) {
  return with(R"("contributes": {"commands": [)" + fields + "]}");
}

// Takes a string rather than a char so that characters of several bytes can be repeated: 100 times
// "é" is 100 characters but 200 bytes in UTF-8. That is how the tables tell a limit in characters
// from one in bytes.
std::string repeated_text(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST_F(ManifestTest, MinimalManifestHasEmptyContributions) {
  // A missing contributes and an empty one must give the same result. The third text starts with
  // two byte order marks and ends in blanks and a line break, all of which are skipped.
  for (const std::string& text : {"{" + base_fields() + "}", with(R"("contributes": {})"),
                                  "\xEF\xBB\xBF\xEF\xBB\xBF{" + base_fields() + "}  \n"}) {
    auto manifest = read(text);
    ASSERT_TRUE(manifest.has_value()) << text << ": " << app_error_message(manifest.error());
    EXPECT_TRUE(manifest->contributes.commands.empty());
    EXPECT_FALSE(manifest->contributes.skills.has_value());
    const Json json = manifest_to_json(*manifest);
    // Absent optional fields are written as null and absent lists as empty arrays, so a reader of
    // this JSON finds the same keys each time.
    EXPECT_EQ(json.dump(),
              R"({"id":"acme.hello","name":"Hello","version":"1.0","publisher":null,"description":null,"icon":null,)"
              R"("contributes":{"commands":[],"views":[],"panes":[],"skills":null}})");
  }
}

TEST_F(ManifestTest, MissingAndOversizedFiles) {
  auto missing = read_plugin_manifest(folder / "nowhere");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(app_error_message(missing.error()), "not found: " + folder / "nowhere" + " has no zoltmirva-plugin.json");

  // Exactly at the cap is read (and fails only as JSON after the padding); one byte more is refused unread.
  const std::string head = "{" + base_fields() + "}";
  // Blanks after the closing brace are valid JSON, so the padded manifest is accepted at 262144
  // bytes. With one more blank the size alone decides.
  EXPECT_EQ(refusal(head + std::string(262144 - head.size(), ' ')), "");
  EXPECT_EQ(refusal(head + std::string(262145 - head.size(), ' ')),
            "invalid input: zoltmirva-plugin.json is larger than 262144 bytes");
  // The byte 0xff cannot occur in UTF-8. This is reported as an i/o error without the file name or
  // a position, unlike the JSON errors.
  EXPECT_EQ(refusal("{\"id\": \"a\xff\"}"), "i/o error: stream did not contain valid UTF-8");
}

// One manifest whose JSON form is checked. An empty message marks text that must be accepted, and
// at is then not used.
struct FormCase {
  const char* what;
  std::string text;
  std::string message;
  // The refusal points at the first occurrence of this text (on the text's last line).
  std::string at;
};

TEST_F(ManifestTest, JsonFormRefusalsNameTheProblemAndItsPosition) {
  const std::string p = "invalid input: zoltmirva-plugin.json: ";
  const std::string notify = R"({"type": "notify", "message": "m"})";
  // The action is inserted as raw JSON, so a case can pass an object, an array or a plain string.
  const auto command = [&](const std::string& action) {
    return command_with(R"({"id": "acme.hello.a", "title": "A", "action": )" + action + "}");
  };
  // The position depends on the kind of error: an unknown or repeated key is reported at that key,
  // a wrong value at the value, and a missing field at the start of its object or array. Where the
  // search text would match too early, it is made longer, as with the second "type", which is
  // found only together with the "message" after it.
  const std::vector<FormCase> cases{
      {"unknown key lists the allowed keys", "{" + base_fields() + ",\n  \"colour\": 1}",
       "unknown field \"colour\", expected one of `id`, `name`, `version`, `publisher`, `description`, `icon`, "
       "`contributes`",
       "\"colour\""},
      {"misspelt key in a view item",
       with(R"("contributes": {"views": [{"id": "v", "title": "V", "items": [{"label": "a", "comand": "x"}]}]})"),
       "unknown field \"comand\", expected one of `label`, `description`, `command`", "\"comand\""},
      {"repeated key", R"({"id": "a", "id": "b", "name": "n", "version": "1"})", "duplicate field `id`", "\"id\": \"b"},
      {"null name", R"({"id": "a", "name": null, "version": "1"})", "invalid type: null, expected a string", "null"},
      {"null commands", with(R"("contributes": {"commands": null})"), "invalid type: null, expected a sequence",
       "null"},
      {"null contributes", with(R"("contributes": null)"), "invalid type: null, expected a contributes object", "null"},
      {"missing version", R"({"id": "a", "name": "n"})", "missing field `version`", "{"},
      {"text after the value", "{" + base_fields() + "} x", "trailing characters", "x"},
      {"syntax", "{\"id\" \"a\"}", "expected `:`", "\"a\""},
      {"not an object", "[]", "invalid type: sequence, expected a plugin manifest object", "["},
      {"unknown action key", command(R"({"type": "notify", "message": "m", "pane": "p"})"),
       "unknown field \"pane\" in a notify action, expected one of `message`, `level`", "\"pane\""},
      {"unknown tag", command(R"({"type": "Notify"})"),
       "unknown variant \"Notify\", expected one of `notify`, `openPane`, `openUrl`, `runInTerminal`, `callTool`, "
       "`command`",
       "\"Notify\""},
      {"action as a string", command(R"("notify")"),
       "invalid type: string \"notify\", expected an action object or array", "\"notify\""},
      {"short array action", command(R"(["notify", "Done"])"),
       "invalid length 1, expected 2 values after the tag `notify`", "[\"notify\""},
      {"empty array action", command("[]"), "missing field `type`", "[]"},
      {"repeated type", command(R"({"type": "notify", "type": "notify", "message": "m"})"), "duplicate field `type`",
       "\"type\": \"notify\", \"message"},
      {"null required action field", command(R"({"type": "openUrl", "url": null})"),
       "invalid type: null, expected a string", "null"},
      {"repeated key inside an action's arguments is allowed", command(R"(["callTool", "s", "t", {"a": 1, "a": 2}])"),
       "", ""},
  };
  for (const auto& c : cases) {
    if (c.message.empty()) {
      EXPECT_EQ(refusal(c.text), "") << c.what;
      continue;
    }
    // Finds the start of the last line, which is 0 when the text has no line break.
    const std::size_t line_start = c.text.rfind('\n') == std::string::npos ? 0 : c.text.rfind('\n') + 1;
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n'));
    const std::size_t column = c.text.find(c.at, line_start) - line_start + 1;
    EXPECT_EQ(refusal(c.text), p + c.message + " at line " + std::to_string(line) + " column " + std::to_string(column))
        << c.what;
  }
}

// One manifest whose JSON form is valid but whose values may break a rule.
struct RuleCase {
  const char* what;
  std::string text;
  std::string message;  // "" when the manifest passes
};

TEST_F(ManifestTest, RuleChecksInOrderWithExactMessages) {
  const std::string p = "invalid input: ";
  // Expects the id with its quotes and escapes already in place, because the message shows it in
  // JSON form: a tab inside an id appears as a backslash and a t.
  const auto id_refusal = [&](const std::string& quoted) {
    return p + quoted + " is not a plugin id (lowercase letters, digits, dots and dashes, like \"acme.hello\")";
  };
  const std::string name_msg = p + "name must be 1 to 100 characters on one line";
  // Limits are tried on both sides where that matters. A name of 100 "é" passes although it takes
  // 200 bytes, so characters are counted, and a blank followed by 100 letters fails because it
  // makes 101. The icon path of 250 times "a/" plus "b" has 501 bytes and is refused as a path,
  // before anyone looks for the file. The icon and pane pages must exist, while the skills folder
  // need not. Ids must be unique only within their own kind, and panes are checked before
  // commands.
  const std::vector<RuleCase> cases{
      {"one letter id", "{" + base_fields("a") + "}", ""},
      {"capital id", "{" + base_fields("Acme") + "}", id_refusal("\"Acme\"")},
      {"digit first", "{" + base_fields("1a") + "}", id_refusal("\"1a\"")},
      {"two dots", "{" + base_fields("a..b") + "}", id_refusal("\"a..b\"")},
      {"final dot", "{" + base_fields("a.") + "}", id_refusal("\"a.\"")},
      {"underscore", "{" + base_fields("a_b") + "}", id_refusal("\"a_b\"")},
      {"empty id", "{" + base_fields("") + "}", id_refusal("\"\"")},
      {"65 characters", "{" + base_fields(repeated_text("a", 65)) + "}", id_refusal("\"" + repeated_text("a", 65) + "\"")},
      {"id with a tab is quoted with escapes", R"({"id": "a\tb\"", "name": "n", "version": "1"})",
       id_refusal(R"("a\tb\"")")},
      {"bad id and bad name report the id", R"({"id": "X", "name": "", "version": "1"})", id_refusal("\"X\"")},
      {"name of 100", R"({"id": "a", "name": ")" + repeated_text("é", 100) + R"(", "version": "1"})", ""},
      {"name of 101", R"({"id": "a", "name": ")" + repeated_text("n", 101) + R"(", "version": "1"})", name_msg},
      {"blank name", R"({"id": "a", "name": "   ", "version": "1"})", name_msg},
      {"name with a tab", R"({"id": "a", "name": "a\tb", "version": "1"})", name_msg},
      {"leading blanks count", R"({"id": "a", "name": " )" + repeated_text("n", 100) + R"(", "version": "1"})", name_msg},
      {"version of 41", R"({"id": "a", "name": "n", "version": ")" + repeated_text("1", 41) + R"("})",
       p + "version must be 1 to 40 characters on one line"},
      {"null publisher is absent", with(R"("publisher": null)"), ""},
      {"publisher with a line break", with(R"("publisher": "a\nb")"),
       p + "publisher must be 1 to 100 characters on one line"},
      {"description of 1000 wide characters", with(R"("description": ")" + repeated_text("ü", 1000) + "\""), ""},
      {"description of 1001", with(R"("description": ")" + repeated_text("d", 1001) + "\""),
       p + "the description is longer than 1000 characters"},
      {"icon present", with(R"("icon": "img/./icon.png")"), ""},
      {"icon as a folder", with(R"("icon": "img")"), p + "the icon img is not in the plugin folder"},
      {"icon missing", with(R"("icon": "img/none.png")"), p + "the icon img/none.png is not in the plugin folder"},
      {"icon outside", with(R"("icon": "img/../page.html")"),
       p + "\"img/../page.html\" is not a path inside the plugin"},
      {"icon absolute", with(R"("icon": "/etc/passwd")"), p + "\"/etc/passwd\" is not a path inside the plugin"},
      {"icon with a leading dot part", with(R"("icon": "./page.html")"),
       p + "\"./page.html\" is not a path inside the plugin"},
      {"icon path of 501 bytes", with(R"("icon": ")" + repeated_text("a/", 250) + "b\""),
       p + "\"" + repeated_text("a/", 250) + "b\" is not a path inside the plugin"},
      {"pane and view share an id",
       with(
           R"("contributes": {"panes": [{"id": "main", "title": "M", "html": "page.html"}], "views": [{"id": "main", "title": "V"}]})"),
       ""},
      {"two views with one id",
       with(R"("contributes": {"views": [{"id": "v", "title": "V"}, {"id": "v", "title": "W"}]})"),
       p + "view id \"v\" is invalid or used twice"},
      {"bad pane before bad command",
       with(
           R"("contributes": {"commands": [{"id": "x", "title": "", "action": {"type": "notify", "message": "m"}}], "panes": [{"id": "bad id", "title": "T", "html": "page.html"}]})"),
       p + "pane id \"bad id\" is invalid or used twice"},
      {"pane page missing", with(R"("contributes": {"panes": [{"id": "p", "title": "P", "html": "nope.html"}]})"),
       p + "the pane page nope.html is not in the plugin folder"},
      {"command rest of capitals and underscore",
       command_with(R"({"id": "acme.hello.RUN_2", "title": "Run", "action": {"type": "notify", "message": "m"}})"), ""},
      {"command id is the prefix alone",
       command_with(R"({"id": "acme.hello.", "title": "Run", "action": {"type": "notify", "message": "m"}})"),
       p + "command id \"acme.hello.\" must start with \"acme.hello.\" and appear once"},
      {"command id without the dot",
       command_with(R"({"id": "acme.hellorun", "title": "Run", "action": {"type": "notify", "message": "m"}})"),
       p + "command id \"acme.hellorun\" must start with \"acme.hello.\" and appear once"},
      {"command id used twice",
       command_with(
           R"({"id": "acme.hello.a", "title": "A", "action": {"type": "notify", "message": "m"}}, {"id": "acme.hello.a", "title": "B", "action": {"type": "notify", "message": "m"}})"),
       p + "command id \"acme.hello.a\" must start with \"acme.hello.\" and appear once"},
      {"keybinding of 60 wide characters",
       command_with(R"({"id": "acme.hello.a", "title": "A", "keybinding": ")" + repeated_text("ß", 60) +
                    R"(", "action": {"type": "notify", "message": "m"}})"),
       ""},
      {"keybinding of 61",
       command_with(R"({"id": "acme.hello.a", "title": "A", "keybinding": ")" + repeated_text("k", 61) +
                    R"(", "action": {"type": "notify", "message": "m"}})"),
       p + "a keybinding is at most 60 characters"},
      {"category of 61",
       command_with(R"({"id": "acme.hello.a", "title": "A", "category": ")" + repeated_text("c", 61) +
                    R"(", "action": {"type": "notify", "message": "m"}})"),
       p + "a command category must be 1 to 60 characters on one line"},
      {"view with 201 items",
       with(R"("contributes": {"views": [{"id": "v", "title": "V", "items": [)" +
            repeated_text(R"({"label": "l", "command": "c"},)", 200) + R"({"label": "l", "command": "c"}]}]})"),
       p + "a view has at most 200 items"},
      {"view item command of 201",
       with(R"("contributes": {"views": [{"id": "v", "title": "V", "items": [{"label": "l", "command": ")" +
            repeated_text("c", 201) + R"("}]}]})"),
       p + "a view item command must be 1 to 200 characters on one line"},
      {"skills folder need not exist", with(R"("contributes": {"skills": "skills/"})"), ""},
      {"skills path leaving the plugin", with(R"("contributes": {"skills": "../shared"})"),
       p + "\"../shared\" is not a path inside the plugin"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.what;
}

TEST_F(ManifestTest, ContributionCountCoversAllKinds) {
  const auto views = [](std::size_t count) {
    // Each view gets its own id, v0, v1 and so on. Repeated ids would be refused for being used
    // twice and the count would not be what is tested.
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
      out += std::string(i ? "," : "") + R"({"id": "v)" + std::to_string(i) + R"(", "title": "V"})";
    return out;
  };
  const std::string pane = R"({"id": "p", "title": "P", "html": "page.html"})";
  // 199 views and one pane make exactly 200, the most that is accepted. With 200 views the pane is
  // number 201, although neither kind is over the limit by itself.
  EXPECT_EQ(refusal(with(R"("contributes": {"views": [)" + views(199) + "], \"panes\": [" + pane + "]}")), "");
  EXPECT_EQ(refusal(with(R"("contributes": {"views": [)" + views(200) + "], \"panes\": [" + pane + "]}")),
            "invalid input: a plugin contributes at most 200 commands, views and panes");
}

TEST_F(ManifestTest, ActionChecks) {
  const std::string p = "invalid input: ";
  // Places the action in a manifest that has the pane "Chart" and the command "acme.hello.a", so
  // that actions can refer to them. Text in more_commands follows directly after the first command
  // and so has to begin with a comma.
  const auto action = [&](const std::string& json, const std::string& more_commands = "") {
    return refusal(with(R"("contributes": {"panes": [{"id": "Chart", "title": "C", "html": "page.html"}], )"
                        R"("commands": [{"id": "acme.hello.a", "title": "A", "action": )" +
                        json + "}" + more_commands + "]}"));
  };
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"type": "notify", "message": "Done"})", ""},
      {R"({"type": "notify", "message": "Done", "level": null})", ""},
      {R"({"type": "notify", "message": "Done", "level": "Info"})",
       p + "notify level is info, success, warning or error"},
      {R"({"type": "notify", "message": "Done", "level": ""})", p + "notify level is info, success, warning or error"},
      {R"({"type": "notify", "message": ")" + repeated_text("m", 500) + "\"}", ""},
      {R"({"type": "notify", "message": ")" + repeated_text("m", 501) + "\"}",
       p + "a notify message must be 1 to 500 characters on one line"},
      {R"({"type": "notify", "message": "a\nb"})", p + "a notify message must be 1 to 500 characters on one line"},
      {R"({"url": "http://", "type": "openUrl"})", ""},
      {R"({"type": "openUrl", "url": "HTTP://x"})", p + "openUrl needs an http or https URL, not \"HTTP://x\""},
      {R"({"type": "openUrl", "url": "ftp://x"})", p + "openUrl needs an http or https URL, not \"ftp://x\""},
      {R"({"type": "openUrl", "url": "https://a b"})", p + "openUrl needs an http or https URL, not \"https://a b\""},
      {R"({"type": "openUrl", "url": "https://a\u00a0b"})",
       p + "openUrl needs an http or https URL, not \"https://a\u00a0b\""},
      {R"({"type": "openUrl", "url": "https://)" + repeated_text("é", 996) + "\"}", ""},
      {R"({"type": "openUrl", "url": "https://)" + repeated_text("x", 1993) + "\"}",
       p + "openUrl needs an http or https URL, not \"https://" + repeated_text("x", 1993) + "\""},
      {R"({"type": "openPane", "pane": "Chart"})", ""},
      {R"(["openPane", "Chart"])", ""},
      {R"({"type": "openPane", "pane": "chart"})",
       p + "openPane names \"chart\", which the plugin does not contribute"},
      {R"({"type": "runInTerminal", "command": "make", "cwd": null})", ""},
      {R"({"type": "runInTerminal", "command": "make", "cwd": "Workspace"})",
       p + "runInTerminal cwd is \"workspace\" or \"plugin\""},
      {R"({"type": "runInTerminal", "command": "a\nb"})",
       p + "a terminal command must be 1 to 2000 characters on one line"},
      {R"({"type": "callTool", "server": "s", "tool": ")" + repeated_text("t", 128) + R"(", "arguments": {}})", ""},
      {R"({"type": "callTool", "server": "s", "tool": "t", "arguments": null})", ""},
      {R"({"type": "callTool", "server": "s", "tool": "t", "arguments": []})",
       p + "callTool arguments are a JSON object"},
      {R"({"type": "callTool", "server": "s", "tool": "t", "arguments": "x"})",
       p + "callTool arguments are a JSON object"},
      {R"({"type": "callTool", "server": ")" + repeated_text("s", 65) + R"(", "tool": "t"})",
       p + "callTool server must be 1 to 64 characters on one line"},
      {R"({"type": "command", "command": "acme.hello.a"})", ""},
      {R"({"type": "command", "command": "acme.hello."})", p + "acme.hello. is not one of the plugin's commands"},
      {R"({"type": "command", "command": "acme.hellox"})", ""},
      {R"({"type": "command", "command": "zolt.palette.show"})", ""},
  };
  for (const auto& [json, message] : cases) EXPECT_EQ(action(json), message) << json;
  // A command named by an action may be declared later in the manifest.
  EXPECT_EQ(action(R"({"type": "command", "command": "acme.hello.later"})",
                   R"(, {"id": "acme.hello.later", "title": "L", "action": {"type": "notify", "message": "m"}})"),
            "");
  // The second command's bad action is reported before the third command's bad title.
  EXPECT_EQ(action(R"({"type": "notify", "message": "m"})",
                   R"(, {"id": "acme.hello.b", "title": "B", "action": {"type": "notify", "message": ""}})"
                   R"(, {"id": "acme.hello.c", "title": "", "action": {"type": "notify", "message": "m"}})"),
            p + "a notify message must be 1 to 500 characters on one line");
}

TEST_F(ManifestTest, ActionsAreWrittenWithEveryField) {
  // The first action has its type last, which is allowed, and the second uses the array form: the
  // tag, then server, tool and arguments in that order. The key "b" occurs twice in the arguments.
  auto manifest = read(with(
      R"("contributes": {"commands": [)"
      R"({"id": "acme.hello.n", "title": "N", "action": {"message": "Done", "type": "notify"}},)"
      R"({"id": "acme.hello.t", "title": "T", "action": ["callTool", "srv", "tool", {"b": 1e3, "a": [1, -2, 18446744073709551615], "b": 2.5}]}]})"));
  ASSERT_TRUE(manifest.has_value()) << app_error_message(manifest.error());
  const Json json = manifest_to_json(*manifest);
  // The type is written first whatever the input order, and the level that was not given appears
  // as null.
  EXPECT_EQ(json["contributes"]["commands"][0]["action"].dump(), R"({"type":"notify","message":"Done","level":null})");
  EXPECT_EQ(json["contributes"]["commands"][0]["category"], Json());
  // The action comes out in object form although it was given as an array. The later "b" wins, the
  // argument keys are sorted, and 18446744073709551615, the largest unsigned 64-bit value, keeps
  // all its digits.
  EXPECT_EQ(
      json["contributes"]["commands"][1]["action"].dump(),
      R"({"type":"callTool","server":"srv","tool":"tool","arguments":{"a":[1,-2,18446744073709551615],"b":2.5}})");
  // In the manifest above 1e3 is overwritten by 2.5, so a second one is needed to see how it is
  // written: as 1000.0, still a floating-point number.
  auto thousand =
      read(command_with(R"({"id": "acme.hello.t", "title": "T", "action": ["callTool", "s", "t", {"n": 1e3}]})"));
  ASSERT_TRUE(thousand.has_value());
  EXPECT_EQ(manifest_to_json(*thousand)["contributes"]["commands"][0]["action"]["arguments"].dump(), R"({"n":1000.0})");
}

TEST_F(ManifestTest, DeepNestingIsRefusedNotFollowed) {
  // The brackets take 200000 bytes, which stays under the 262144 limit, so the depth and not the
  // size has to cause the refusal. A parser that recursed without a limit could run out of stack
  // here.
  const std::string deep = command_with(R"({"id": "acme.hello.t", "title": "T", "action": ["callTool", "s", "t", )" +
                                        repeated_text("[", 100000) + repeated_text("]", 100000) + "]})");
  // Looks only for the phrase and leaves the position open. An accepted manifest would give an
  // empty string and fail this check too.
  EXPECT_NE(refusal(deep).find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace zolt::plugins
