/*
 * Turns the browser's accessibility tree into the bounded text an agent reads. The tree is fetched
 * for a pane, its nodes are indexed by id, and a walk from the root or from one element fills a
 * flat list in which depth stands for nesting. Neighbouring texts are then joined, and only after
 * that are the limits applied, so the limits count joined entries. Title and address come from the
 * root even when a single element is read. The final answer wraps that outline with the action's
 * sentence and the log report.
 */
#include "agent_browser/reading_outline.h"

#include <fmt/format.h>

#include <algorithm>

#include "agent_browser/page_commands.h"
#include "base/code_points.h"
#include "base/json_member.h"

namespace zolt::agent_browser {
namespace {

bool is_root(const Json& node) {
  const Json* role = json_member(node, "role");
  if (!role || !role->is_object()) return false;
  const Json* value = json_member(*role, "value");
  return value && value->is_string() && value->get<std::string>() == "RootWebArea";
}

// The JSON library keeps signed and unsigned integers apart, so both are accepted; a negative,
// fractional or non-numeric id gives nothing.
std::optional<std::uint64_t> backend_number(const Json& node) {
  const Json* id = json_member(node, "backendDOMNodeId");
  if (!id) return std::nullopt;
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(id->get<std::int64_t>());
  return std::nullopt;
}

std::string root_title(const Json& root) {
  const Json* name = json_member(root, "name");
  const Json* value = name && name->is_object() ? json_member(*name, "value") : nullptr;
  return collapse_text(value && value->is_string() ? value->get<std::string>() : std::string());
}

std::string root_url(const Json& root) {
  const auto url = ax_property(root, "url");
  return url && url->is_string() ? url->get<std::string>() : std::string();
}

// Null marks an entry that is not a text, which is how join_text_runs knows not to merge it.
const std::string* entry_text(const OutlineEntry& entry) {
  if (const auto* text = std::get_if<OutlineText>(&entry)) return &text->text;
  if (const auto* text = std::get_if<OutlineElementText>(&entry)) return &text->text;
  return nullptr;
}

std::string* entry_text(OutlineEntry& entry) {
  // The cast only takes off the const added by this call; the caller's entry is itself mutable.
  return const_cast<std::string*>(entry_text(static_cast<const OutlineEntry&>(entry)));
}

std::size_t entry_depth(const OutlineEntry& entry) {
  return std::visit([](const auto& e) { return e.depth; }, entry);
}

std::string entry_line(const OutlineEntry& entry) {
  if (const auto* text = std::get_if<OutlineElementText>(&entry)) {
    return fmt::format("- text: {} [ref=e{}]", collapse_text(text->text), text->number);
  }
  if (const auto* text = std::get_if<OutlineText>(&entry)) return "- text: " + collapse_text(text->text);
  // An alternative added to OutlineEntry needs its own branch above, because std::get throws for
  // anything but an OutlineLine.
  return std::get<OutlineLine>(entry).line;
}

}  // namespace

// Each text is compared with the last kept entry only, so a line between two texts, or a change of
// depth, ends the run. The kept entry retains its own type and ref, and takes in just the words of
// the next one.
std::vector<OutlineEntry> join_text_runs(std::vector<OutlineEntry> entries) {
  std::vector<OutlineEntry> kept;
  kept.reserve(entries.size());
  for (auto& entry : entries) {
    const std::string* text = entry_text(entry);
    if (text && !kept.empty()) {
      std::string* last = entry_text(kept.back());
      if (last && entry_depth(kept.back()) == entry_depth(entry) &&
          base::code_point_count(*last) <= kJoinableTextChars) {
        *last += ' ';
        *last += *text;
        continue;
      }
    }
    kept.push_back(std::move(entry));
  }
  return kept;
}

PageOutline write_outline(const std::vector<OutlineEntry>& entries, std::size_t max_lines, std::size_t max_bytes) {
  PageOutline outline;
  if (entries.empty()) {
    // Both line counts stay 0 here, so page_answer_text adds no note about lines left out.
    outline.text = "(the page shows nothing to read)\n";
    return outline;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string line = entry_line(entries[i]);
    // In the flat list a deeper next entry means this one has children. The whole list is
    // consulted, so the last shown line can end in a colon although its children were cut.
    if (i + 1 < entries.size() && entry_depth(entries[i + 1]) > entry_depth(entries[i])) line += ':';
    const std::string indent(2 * std::min(entry_depth(entries[i]), kOutlineIndentSteps), ' ');
    if (i == max_lines) break;
    // The 1 is the line break. With 90 bytes written, 4 of indentation and a limit of 100, a
    // 5-byte line still fits and a 6-byte line ends the outline. Lines are dropped whole, never
    // split.
    if (outline.text.size() + indent.size() + line.size() + 1 > max_bytes) break;
    outline.text += indent;
    outline.text += line;
    outline.text += '\n';
    ++outline.lines_shown;
  }
  // Both limits stop the loop instead of skipping an entry, so what is shown is a prefix and the
  // difference is exact: 10 entries with 4 shown leave 6.
  outline.lines_left_out = entries.size() - outline.lines_shown;
  return outline;
}

std::expected<PageOutline, std::string> outline_from_tree(const Json& tree, std::optional<std::uint64_t> element,
                                                          std::size_t max_lines, std::size_t max_bytes) {
  static const Json kNoNodes = Json::array();
  const Json* found_nodes = json_member(tree, "nodes");
  const Json& nodes = found_nodes && found_nodes->is_array() ? *found_nodes : kNoNodes;

  OutlineContext context;
  for (const Json& node : nodes) {
    if (!node.is_object()) continue;
    const Json* id = json_member(node, "nodeId");
    // The index holds pointers into `tree`, which must stay unchanged during the walk. When an id
    // occurs twice, the later node wins.
    if (id) context.nodes_by_id.insert_or_assign(value_text(*id), &node);
  }
  const Json* root = nullptr;
  for (const Json& node : nodes) {
    if (is_root(node)) {
      root = &node;
      break;
    }
  }
  // Without a root web area the first node stands in for it.
  if (!root && !nodes.empty()) root = &nodes.front();

  const std::string title = root ? root_title(*root) : std::string();
  // Set before the walk, because outline_walk is handed this context.
  context.page_url = root ? root_url(*root) : std::string();

  const Json* start = root;
  if (element) {
    start = nullptr;
    for (const Json& node : nodes) {
      // `element` holds a number here, so a node without a usable backend id never matches.
      if (backend_number(node) == element) {
        start = &node;
        break;
      }
    }
    if (!start) return std::unexpected(fmt::format("No element e{} is on the page now (it changed): take a new snapshot.", *element));
  }

  std::vector<OutlineEntry> entries;
  // `start` is null only for a tree without nodes; the entries then stay empty and write_outline
  // gives its placeholder.
  if (start) outline_walk(context, *start, 0, entries, 0);
  PageOutline outline = write_outline(join_text_runs(std::move(entries)), max_lines, max_bytes);
  outline.title = title;
  outline.url = context.page_url;
  return outline;
}

std::string page_answer_text(std::string_view action, const PageOutline& outline, const std::string& log_report) {
  std::string text = fmt::format("{}\nPage: {} ({})\n", action, outline.title.empty() ? "(no title)" : outline.title,
                                 outline.url);
  text += log_report;
  text += '\n';
  text += outline.text;
  if (outline.lines_left_out != 0) {
    text += fmt::format("\u2026 {} more lines are left out: read a part with browser_snapshot and its ref.\n",
                        outline.lines_left_out);
  }
  return text;
}

std::expected<PageOutline, std::string> read_page_outline(const std::string& pane,
                                                          std::optional<std::uint64_t> element,
                                                          std::size_t max_lines, std::size_t max_bytes) {
  auto tree = page_command(pane, "Accessibility.getFullAXTree", Json::object());
  if (!tree) return std::unexpected(tree.error().text());
  return outline_from_tree(*tree, element, max_lines, max_bytes);
}

}  // namespace zolt::agent_browser
