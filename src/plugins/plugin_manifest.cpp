/*
 * Reads a plugin's manifest file, decodes it, checks it and writes it back as JSON.
 * read_plugin_manifest guards the file access and hands the text to decode_manifest, which parses
 * it with positions and builds the typed records through nested decode functions that look only at
 * keys, required fields and types. check_manifest then applies the rules on lengths, ids, files
 * and references between parts, which need the whole manifest. Decoding errors are strings and get
 * the manifest's file name in front; the checks answer an AppError.
 */
#include "plugins/plugin_manifest.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <unordered_set>

#include "base/atomic_file.h"
#include "base/code_points.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "plugins/detail/record_reader.h"
#include "plugins/plugin_rules.h"

namespace zolt::plugins {

namespace {

using detail::PosJson;
using detail::RecordReader;

// These lists are the keys each kind of record may have, handed to RecordReader::open. A new field
// needs its key here as well as a read in the matching decode function.
constexpr std::array<std::string_view, 7> kManifestKeys{"id",          "name", "version",    "publisher",
                                                        "description", "icon", "contributes"};
constexpr std::array<std::string_view, 4> kContributesKeys{"commands", "views", "panes", "skills"};
constexpr std::array<std::string_view, 5> kCommandKeys{"id", "title", "category", "keybinding", "action"};
constexpr std::array<std::string_view, 5> kViewKeys{"id", "title", "icon", "items", "description"};
constexpr std::array<std::string_view, 3> kItemKeys{"label", "description", "command"};
constexpr std::array<std::string_view, 3> kPaneKeys{"id", "title", "html"};

template <typename T>
using Decoded = std::expected<T, std::string>;

// Reads each element of an optional list with `read`.
template <typename T, typename Read>
Decoded<std::vector<T>> read_list(const RecordReader& record, std::string_view key, Read read) {
  auto list = record.optional_array(key);
  if (!list) return std::unexpected(std::move(list).error());
  std::vector<T> out;
  // An absent list counts as an empty one. The test above is about a failed read, this one about a
  // missing key.
  if (!*list) return out;
  for (const auto& item : (*list)->items) {
    auto decoded = read(item);
    // The first bad element ends the reading, so a caller never gets part of a list.
    if (!decoded) return std::unexpected(std::move(decoded).error());
    out.push_back(std::move(*decoded));
  }
  return out;
}

// Declares `target` with the decoded value, or returns the error from the enclosing function. The
// helper variable takes its name from the target, so a name can be used once per scope. Fields are
// read in the order written, which decides which of several errors is reported.
#define ZOLT_DECODE(target, expr)                                                     \
  auto target##_decoded = (expr);                                                     \
  if (!target##_decoded) return std::unexpected(std::move(target##_decoded).error()); \
  auto target = std::move(*target##_decoded)

Decoded<CommandContribution> decode_command(const PosJson& value) {
  ZOLT_DECODE(record, RecordReader::open(value, "a command", kCommandKeys));
  ZOLT_DECODE(id, record.required_string("id"));
  ZOLT_DECODE(title, record.required_string("title"));
  ZOLT_DECODE(category, record.optional_string("category"));
  ZOLT_DECODE(keybinding, record.optional_string("keybinding"));
  // Fetched as a raw value because an action may be an object or an array; decode_action refuses
  // the other types itself, so only absence is tested here.
  const PosJson* action_value = record.find("action");
  if (!action_value) return std::unexpected(detail::at_position("missing field `action`", value.pos));
  ZOLT_DECODE(action, decode_action(*action_value));
  return CommandContribution{std::move(id), std::move(title), std::move(category), std::move(keybinding),
                             std::move(action)};
}

// The command is kept as an id string and is not matched with a declared command, here or in
// check_view.
Decoded<ViewItem> decode_item(const PosJson& value) {
  ZOLT_DECODE(record, RecordReader::open(value, "a view item", kItemKeys));
  ZOLT_DECODE(label, record.required_string("label"));
  ZOLT_DECODE(description, record.optional_string("description"));
  ZOLT_DECODE(command, record.required_string("command"));
  return ViewItem{std::move(label), std::move(description), std::move(command)};
}

Decoded<ViewContribution> decode_view(const PosJson& value) {
  ZOLT_DECODE(record, RecordReader::open(value, "a view", kViewKeys));
  ZOLT_DECODE(id, record.required_string("id"));
  ZOLT_DECODE(title, record.required_string("title"));
  ZOLT_DECODE(icon, record.optional_string("icon"));
  ZOLT_DECODE(items, read_list<ViewItem>(record, "items", decode_item));
  ZOLT_DECODE(description, record.optional_string("description"));
  return ViewContribution{std::move(id), std::move(title), std::move(icon), std::move(items), std::move(description)};
}

Decoded<PaneContribution> decode_pane(const PosJson& value) {
  ZOLT_DECODE(record, RecordReader::open(value, "a pane", kPaneKeys));
  ZOLT_DECODE(id, record.required_string("id"));
  ZOLT_DECODE(title, record.required_string("title"));
  ZOLT_DECODE(html, record.required_string("html"));
  return PaneContribution{std::move(id), std::move(title), std::move(html)};
}

// `skills` is a single path, not a list like the other three.
Decoded<Contributes> decode_contributes(const PosJson& value) {
  ZOLT_DECODE(record, RecordReader::open(value, "a contributes object", kContributesKeys));
  ZOLT_DECODE(commands, read_list<CommandContribution>(record, "commands", decode_command));
  ZOLT_DECODE(views, read_list<ViewContribution>(record, "views", decode_view));
  ZOLT_DECODE(panes, read_list<PaneContribution>(record, "panes", decode_pane));
  ZOLT_DECODE(skills, record.optional_string("skills"));
  return Contributes{std::move(commands), std::move(views), std::move(panes), std::move(skills)};
}

Decoded<Manifest> decode_manifest_value(const PosJson& value) {
  ZOLT_DECODE(record, RecordReader::open(value, "a plugin manifest object", kManifestKeys));
  ZOLT_DECODE(id, record.required_string("id"));
  ZOLT_DECODE(name, record.required_string("name"));
  ZOLT_DECODE(version, record.required_string("version"));
  ZOLT_DECODE(publisher, record.optional_string("publisher"));
  ZOLT_DECODE(description, record.optional_string("description"));
  ZOLT_DECODE(icon, record.optional_string("icon"));
  Contributes contributes;
  // A missing `contributes` is no error; the manifest then keeps the default-made value.
  if (const PosJson* found = record.find("contributes")) {
    ZOLT_DECODE(read, decode_contributes(*found));
    contributes = std::move(read);
  }
  // Filled by position: id, name and version have the same type, so swapping two of them would
  // still compile.
  return Manifest{std::move(id),          std::move(name), std::move(version),    std::move(publisher),
                  std::move(description), std::move(icon), std::move(contributes)};
}

#undef ZOLT_DECODE

AppError invalid(std::string message) {
  return AppError::invalid_input(std::move(message));
}

// Covers what concerns one view alone. Its id is tested in check_manifest, which knows the ids
// already used.
Result<void> check_view(const ViewContribution& view, const std::string& folder) {
  TRY(check_one_line("a view title", view.title, 60));
  if (view.icon) TRY(check_plugin_file(folder, "the view icon", *view.icon));
  if (view.items.size() > 200) return std::unexpected(invalid("a view has at most 200 items"));
  for (const auto& item : view.items) {
    TRY(check_one_line("a view item label", item.label, 100));
    TRY(check_one_line("a view item command", item.command, 200));
  }
  return {};
}

// An absent value becomes null, so its key stays in the output; an empty string stays an empty
// string.
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json();
}

}  // namespace

// Touches no file and applies none of check_manifest's rules, so the caller still has to run
// those. The parsed tree lives until the return, which covers the pointers the decoders take into
// it.
std::expected<Manifest, std::string> decode_manifest(std::string_view text) {
  auto value = detail::parse_positioned_json(text);
  if (!value) return std::unexpected(std::move(value).error());
  return decode_manifest_value(*value);
}

// The form of the path is tested first, so a path refused there is never joined to the folder or
// looked up. A missing file and a folder in its place give the same error.
Result<void> check_plugin_file(const std::string& folder, std::string_view label, std::string_view path) {
  TRY(check_relative_path(path));
  struct stat info{};
  const std::string full = folder + "/" + std::string(path);
  if (::stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return {};
  return std::unexpected(invalid(fmt::format("{} {} is not in the plugin folder", label, path)));
}

// Stops at the first broken rule, so the order of the tests decides which error is shown. The id
// comes first because the command prefix is built from it. `folder` must be the one the manifest
// was read from, since icons and pane pages are looked up in it.
Result<void> check_manifest(const Manifest& manifest, const std::string& folder) {
  if (!is_plugin_id(manifest.id)) {
    return std::unexpected(
        invalid(fmt::format("{} is not a plugin id (lowercase letters, digits, dots and dashes, like \"acme.hello\")",
                            quote_text(manifest.id))));
  }
  TRY(check_one_line("name", manifest.name, 100));
  TRY(check_one_line("version", manifest.version, 40));
  if (manifest.publisher) TRY(check_one_line("publisher", *manifest.publisher, 100));
  // Counts code points, not bytes: 1000 two-byte letters take 2000 bytes and still fit.
  if (manifest.description && base::code_point_count(*manifest.description) > 1000) {
    return std::unexpected(invalid("the description is longer than 1000 characters"));
  }
  const auto& contributes = manifest.contributes;
  // One limit for the three lists together: 150 commands and 51 views make 201 and are refused.
  // Testing it before the loops also bounds the searches check_action makes for each command.
  if (contributes.commands.size() + contributes.views.size() + contributes.panes.size() > 200) {
    return std::unexpected(invalid("a plugin contributes at most 200 commands, views and panes"));
  }
  if (manifest.icon) TRY(check_plugin_file(folder, "the icon", *manifest.icon));

  // The dot is part of the prefix, so that "acme.hello2.run" does not count as a command of
  // "acme.hello".
  const std::string prefix = manifest.id + ".";
  std::unordered_set<std::string> pane_ids;
  // Filled before the commands are checked, since an openPane action needs the complete set.
  // Repeated ids merge here unnoticed; the pane loop reports them through `seen`.
  for (const auto& pane : contributes.panes) pane_ids.insert(pane.id);
  // Shared by the three loops, with the kind put in front of the id: a pane and a view may both be
  // called "main", two panes may not.
  std::unordered_set<std::string> seen;

  for (const auto& pane : contributes.panes) {
    if (!is_contribution_id(pane.id) || !seen.insert("pane:" + pane.id).second) {
      return std::unexpected(invalid(fmt::format("pane id {} is invalid or used twice", quote_text(pane.id))));
    }
    TRY(check_one_line("a pane title", pane.title, 100));
    TRY(check_plugin_file(folder, "the pane page", pane.html));
  }
  for (const auto& command : contributes.commands) {
    // For the plugin "acme.hello", the id "acme.hello.run" leaves "run" to be tested. starts_with
    // must come first, because substr throws when the id is shorter than the prefix.
    const bool id_ok =
        command.id.starts_with(prefix) && is_contribution_id(std::string_view(command.id).substr(prefix.size()));
    if (!id_ok || !seen.insert("command:" + command.id).second) {
      return std::unexpected(
          invalid(fmt::format("command id {} must start with \"{}\" and appear once", quote_text(command.id), prefix)));
    }
    TRY(check_one_line("a command title", command.title, 100));
    if (command.category) TRY(check_one_line("a command category", *command.category, 60));
    if (command.keybinding && base::code_point_count(*command.keybinding) > 60) {
      return std::unexpected(invalid("a keybinding is at most 60 characters"));
    }
    TRY(check_action(command.action, prefix, pane_ids, contributes.commands));
  }
  for (const auto& view : contributes.views) {
    if (!is_contribution_id(view.id) || !seen.insert("view:" + view.id).second) {
      return std::unexpected(invalid(fmt::format("view id {} is invalid or used twice", quote_text(view.id))));
    }
    TRY(check_view(view, folder));
  }
  // Only the form of the path is tested; unlike the icon and the pane pages, nothing has to exist
  // there.
  if (contributes.skills) TRY(check_relative_path(*contributes.skills));
  return {};
}

// A failed stat, whatever its cause, answers not_found. A manifest that is too large, does not
// decode or breaks a rule is answered through the decoder's or checker's refusal, while a failed
// open and text that is not UTF-8 are I/O errors.
Result<Manifest> read_plugin_manifest(const std::string& folder) {
  const std::string path = folder + "/" + std::string(kManifestName);
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) {
    return std::unexpected(AppError::not_found(fmt::format("{} has no {}", base::lossy_utf8(folder), kManifestName)));
  }
  const auto too_large = [] { return invalid(fmt::format("{} is larger than {} bytes", kManifestName, kManifestCap)); };
  // Spares opening a file that is plainly too big; exactly kManifestCap bytes still pass. read_all
  // gets the same cap, because the file can grow or be replaced before it is read.
  if (static_cast<std::uint64_t>(info.st_size) > kManifestCap) return std::unexpected(too_large());
  // Opened without blocking: a named pipe in its place must not hang the reader.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  struct stat opened{};
  // Asks the open descriptor, not the path, so the answer holds for the very file that is read
  // below, even if the path now names another.
  if (::fstat(fd.get(), &opened) != 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  // Opening a folder read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(opened.st_mode)) return std::unexpected(AppError::io(IoError::from_errno(EISDIR)));
  if (!S_ISREG(opened.st_mode)) return std::unexpected(AppError::io(IoError::other("not a regular file")));
  auto text = base::read_all(fd.get(), path, kManifestCap);
  if (!text) {
    if (text.error().kind() == ErrorKind::TooLarge) return std::unexpected(too_large());
    return std::unexpected(std::move(text).error());
  }
  if (!base::is_valid_utf8(*text)) {
    return std::unexpected(AppError::io(IoError::other("stream did not contain valid UTF-8")));
  }
  // A view into `text`, which must stay alive until decoding is done. The loop drops leading UTF-8
  // byte order marks, so positions in decoding errors count from the text after them.
  std::string_view body = *text;
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto manifest = decode_manifest(body);
  if (!manifest) return std::unexpected(invalid(fmt::format("{}: {}", kManifestName, manifest.error())));
  // Runs before the return, so a manifest handed to a caller has passed both decoding and checks.
  TRY(check_manifest(*manifest, folder));
  return std::move(*manifest);
}

Json manifest_to_json(const Manifest& manifest) {
  // Json::array() is needed because a default Json is null, and an empty list has to be written as
  // [].
  Json commands = Json::array();
  for (const auto& command : manifest.contributes.commands) {
    commands.push_back(Json{{"id", command.id},
                            {"title", command.title},
                            {"category", optional_text(command.category)},
                            {"keybinding", optional_text(command.keybinding)},
                            {"action", action_to_json(command.action)}});
  }
  Json views = Json::array();
  for (const auto& view : manifest.contributes.views) {
    Json items = Json::array();
    for (const auto& item : view.items) {
      items.push_back(
          Json{{"label", item.label}, {"description", optional_text(item.description)}, {"command", item.command}});
    }
    views.push_back(Json{{"id", view.id},
                         {"title", view.title},
                         {"icon", optional_text(view.icon)},
                         {"items", std::move(items)},
                         {"description", optional_text(view.description)}});
  }
  Json panes = Json::array();
  for (const auto& pane : manifest.contributes.panes) {
    panes.push_back(Json{{"id", pane.id}, {"title", pane.title}, {"html", pane.html}});
  }
  return Json{{"id", manifest.id},
              {"name", manifest.name},
              {"version", manifest.version},
              {"publisher", optional_text(manifest.publisher)},
              {"description", optional_text(manifest.description)},
              {"icon", optional_text(manifest.icon)},
              {"contributes", Json{{"commands", std::move(commands)},
                                   {"views", std::move(views)},
                                   {"panes", std::move(panes)},
                                   {"skills", optional_text(manifest.contributes.skills)}}}};
}

}  // namespace zolt::plugins
