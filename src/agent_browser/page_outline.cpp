/*
 * Flattens an accessibility tree into a list of outline entries, each with the depth at which it
 * should be shown. The walker decides for each node whether it becomes a text, becomes a line, or
 * disappears and hands its place to its children; nodes with lines below them are opened up, while
 * the others take their text into their own line. That decision looks ahead through the subtree,
 * so its answers are cached by node address for the length of one walk. The nodes must therefore
 * stay in place and unchanged until the walk returns.
 */
#include "agent_browser/page_outline.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/code_points.h"
#include "base/json_member.h"

namespace zolt::agent_browser {

namespace {

constexpr std::size_t kTextCharacters = 200;
// Room for 200 characters of four UTF-8 bytes each. It is tested on entering a node, so the text
// gathered can run past it before collapse_text cuts it.
constexpr std::size_t kCollectedTextBytes = 800;
constexpr std::size_t kOptionsGathered = 60;

// A node with one of these roles gets a line even without a name; with another role it needs a
// name. The set is built on first use and shared by later calls.
const std::unordered_set<std::string_view>& kept_roles() {
  static const std::unordered_set<std::string_view> roles = {
      "button",      "link",         "textbox",       "searchbox",     "combobox",     "PopUpButton",
      "checkbox",    "radio",        "switch",        "slider",        "spinbutton",   "menuitem",
      "menuitemcheckbox", "menuitemradio", "tab",     "option",        "treeitem",     "listbox",
      "DisclosureTriangle", "ToggleButton", "Date",   "DateTime",      "InputTime",    "ColorWell",
      "heading",     "list",         "listitem",      "table",         "row",          "cell",
      "columnheader", "rowheader",   "grid",          "gridcell",      "treegrid",     "navigation",
      "main",        "banner",       "contentinfo",   "complementary", "form",         "search",
      "dialog",      "alertdialog",  "alert",         "status",        "menu",         "menubar",
      "tablist",     "tabpanel",     "toolbar",       "tree",          "img",          "image",
      "Iframe",      "IframePresentational", "article", "progressbar", "meter",        "log",
      "timer",       "separator"};
  return roles;
}

// For these roles the current value is printed after the states.
bool is_value_role(std::string_view role) {
  static constexpr std::array<std::string_view, 12> kValueRoles = {
      "textbox", "searchbox", "combobox", "PopUpButton", "slider", "spinbutton",
      "meter",   "progressbar", "Date",   "DateTime",    "InputTime", "ColorWell"};
  return std::find(kValueRoles.begin(), kValueRoles.end(), role) != kValueRoles.end();
}

bool is_text_like(std::string_view role) {
  return role == "StaticText" || role == "LineBreak" || role == "ListMarker" || role == "InlineTextBox";
}

// `field.value` of the node when it is a text.
const std::string* inner_text(const Json& node, const char* field) {
  const Json* outer = json_member(node, field);
  const Json* value = outer && outer->is_object() ? json_member(*outer, "value") : nullptr;
  // Points into the node itself, so it is valid only as long as the parsed tree is.
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string role_of(const Json& node) {
  const std::string* role = inner_text(node, "role");
  return role ? *role : std::string();
}

std::string collapsed_name(const Json& node) {
  const std::string* name = inner_text(node, "name");
  return name ? collapse_text(*name) : std::string();
}

// States can arrive as a boolean or as the text "true", so both count. "mixed" is neither and
// gives false.
bool is_true(const Json& value) { return value == Json(true) || value == Json("true"); }

bool property_true(const Json& node, std::string_view name) {
  const auto value = ax_property(node, name);
  return value && is_true(*value);
}

bool ignored(const Json& node) {
  const Json* flag = json_member(node, "ignored");
  return flag && flag->is_boolean() && flag->get<bool>();
}

// Gives null for a missing or non-integer id; such a node is still shown, but without a ref.
const Json* backend_id(const Json& node) {
  const Json* id = json_member(node, "backendDOMNodeId");
  return id && id->is_number_integer() ? id : nullptr;
}

// The leading blank lets markers be appended one after another without separators.
std::string marker(std::string_view word) { return " [" + std::string(word) + "]"; }

// One outline walk; remembers which nodes have a line below them, since an ancestor's question is asked
// again by each of its descendants.
class OutlineWalker {
 public:
  OutlineWalker(const OutlineContext& context, std::vector<OutlineEntry>& entries)
      : m_context(context), m_entries(entries) {}

  // Depth is the indentation shown, level the true distance from the start node. They part where a
  // node disappears: with main at level 0 and a heading two unnamed generic nodes further down,
  // the heading has level 3 but depth 1.
  void walk(const Json& node, std::size_t depth, std::size_t level) {
    if (level >= kOutlineLevels || !node.is_object()) return;
    const std::string role = role_of(node);
    // Inline text boxes hold pieces of a StaticText that is already printed whole, so showing them
    // would repeat the text.
    if (role == "LineBreak" || role == "ListMarker" || role == "InlineTextBox") return;
    if (role == "StaticText") {
      const std::string* name = inner_text(node, "name");
      std::string text = name ? collapse_text(*name) : std::string();
      if (text.empty()) return;
      // With an id the text stays tied to its element; without one only the words are kept.
      if (const Json* id = backend_id(node)) {
        m_entries.push_back(OutlineElementText{id->get<std::int64_t>(), std::move(text), depth});
      } else {
        m_entries.push_back(OutlineText{std::move(text), depth});
      }
      return;
    }
    const std::string name = collapsed_name(node);
    const bool kept = kept_roles().contains(role);
    // The node leaves no line and its children take over its depth, so wrappers add no
    // indentation.
    if (ignored(node) || role == "RootWebArea" || (!kept && name.empty())) {
      for (const Json* child : children(node)) walk(*child, depth, level + 1);
      return;
    }
    // The options are folded into this one entry and the children are not walked, so the options
    // do not appear a second time as lines.
    if (role == "combobox" || role == "PopUpButton") {
      std::vector<std::string> options;
      collect_options(node, level + 1, options);
      std::string line = outline_line(node, role, name);
      if (!options.empty()) {
        line += "\n options: ";
        for (std::size_t i = 0; i < options.size(); ++i) {
          if (i > 0) line += ", ";
          line += options[i];
        }
      }
      m_entries.push_back(OutlineLine{std::move(line), depth});
      return;
    }
    if (role == "Iframe" || role == "IframePresentational") {
      m_entries.push_back(OutlineLine{outline_line(node, "iframe", name) + " (its page is not read)", depth});
      return;
    }
    // A node with lines below shows only its own name, because the walk prints its texts as
    // separate entries. Its line is pushed before the children to keep the pre-order.
    if (has_line_descendant(node, level + 1)) {
      m_entries.push_back(OutlineLine{outline_line(node, role, name), depth});
      for (const Json* child : children(node)) walk(*child, depth + 1, level + 1);
      return;
    }
    // Nothing below gets its own line, so an unnamed node takes in the texts under it: a listitem
    // holding the text Milk becomes - listitem "Milk".
    std::string text = name;
    if (text.empty()) {
      std::string collected;
      collect_text(node, level + 1, collected);
      text = collapse_text(collected);
    }
    m_entries.push_back(OutlineLine{outline_line(node, role, text), depth});
  }

 private:
  struct Known {
    bool answer = false;
    // How many levels below its own the question looked; the answer holds wherever that stays short
    // of the level limit.
    std::size_t reach = 0;
  };
  // hit_limit says that the search was cut off at the level limit, so the answer may differ when
  // asked from a higher place.
  struct Asked {
    bool answer = false;
    std::size_t reach = 0;
    bool hit_limit = false;
  };

  std::vector<const Json*> children(const Json& node) const {
    std::vector<const Json*> out;
    const Json* ids = json_member(node, "childIds");
    if (!ids || !ids->is_array()) return out;
    out.reserve(ids->size());
    for (const Json& id : *ids) {
      // value_text turns an id into the map's key whether it came as text or number. Ids without a
      // node are passed over, and the page's order is kept.
      const auto found = m_context.nodes_by_id.find(value_text(id));
      if (found != m_context.nodes_by_id.end() && found->second) out.push_back(found->second);
    }
    return out;
  }

  bool has_line_descendant(const Json& node, std::size_t level) { return ask(node, level).answer; }

  // Searches depth first, stops at the first child that counts as a line, and stores the answer
  // with the number of levels it needed.
  Asked ask(const Json& node, std::size_t level) {
    if (level >= kOutlineLevels) return {false, 0, true};
    const auto cached = m_known.find(&node);
    // A stored answer is reused only if the same search would fit below this level. With reach 3
    // it serves level 396, as 399 is under 400, but at 397 the question is asked again.
    if (cached != m_known.end() && level + cached->second.reach < kOutlineLevels) {
      return {cached->second.answer, cached->second.reach, false};
    }
    Asked asked;
    for (const Json* child : children(node)) {
      if (!child->is_object()) continue;
      const std::string role = role_of(*child);
      // Texts are no lines: a node with nothing but texts below it should be printed as one line
      // containing them.
      if (is_text_like(role)) continue;
      if (kept_roles().contains(role) || (!collapsed_name(*child).empty() && !ignored(*child))) {
        asked.answer = true;
        break;
      }
      const Asked below = ask(*child, level + 1);
      asked.reach = std::max(asked.reach, below.reach + 1);
      asked.hit_limit = asked.hit_limit || below.hit_limit;
      if (below.answer) {
        asked.answer = true;
        break;
      }
    }
    // A "no" that was cut off at the limit could be a "yes" from a smaller level, so it must not
    // be remembered.
    if (!asked.hit_limit) m_known[&node] = Known{asked.answer, asked.reach};
    return asked;
  }

  // Looks through groups and other wrappers for options, in page order. The count is tested on
  // entering a node, not for each option, so one parent with 80 direct options gives all 80.
  void collect_options(const Json& node, std::size_t level, std::vector<std::string>& options) {
    if (level >= kOutlineLevels || options.size() >= kOptionsGathered) return;
    for (const Json* child : children(node)) {
      if (!child->is_object()) continue;
      if (role_of(*child) == "option") {
        const std::string* name = inner_text(*child, "name");
        std::string option = quote_text(name ? collapse_text(*name) : std::string());
        if (property_true(*child, "selected")) option += " (selected)";
        options.push_back(std::move(option));
      } else {
        collect_options(*child, level + 1, options);
      }
    }
  }

  // Joins the StaticText names below the node with blanks. The names are added raw; the caller
  // collapses the white space afterwards.
  void collect_text(const Json& node, std::size_t level, std::string& text) {
    if (level >= kOutlineLevels || text.size() > kCollectedTextBytes) return;
    for (const Json* child : children(node)) {
      if (!child->is_object()) continue;
      if (role_of(*child) == "StaticText") {
        if (!text.empty()) text += ' ';
        if (const std::string* name = inner_text(*child, "name")) text += *name;
      } else {
        collect_text(*child, level + 1, text);
      }
    }
  }

  // Builds a line in a fixed order: role, name, ref, states, value, link address. A ticked box
  // reads - checkbox "Agree" [ref=e12] [checked].
  std::string outline_line(const Json& node, std::string_view role, std::string_view name) const {
    std::string line = "- " + std::string(role);
    if (!name.empty()) line += " " + quote_text(name);
    if (const Json* id = backend_id(node)) line += marker("ref=e" + id->dump());
    if (role == "heading") {
      const auto level = ax_property(node, "level");
      if (level && level->is_number_integer()) line += marker("level=" + level->dump());
    }
    // An unticked box is marked too, while a node without the property gets no marker, so the
    // reader can tell the two apart.
    if (const auto checked = ax_property(node, "checked")) {
      const std::string state = value_text(*checked);
      if (state == "true") line += marker("checked");
      if (state == "mixed") line += marker("mixed");
      if (state == "false") line += marker("unchecked");
    }
    if (property_true(node, "pressed")) line += marker("pressed");
    if (const auto expanded = ax_property(node, "expanded")) {
      if (is_true(*expanded)) {
        line += marker("expanded");
      } else if (role != "combobox" && role != "PopUpButton") {
        // Comboboxes and PopUpButtons carry their options on the line whether open or not, so they
        // get no such marker.
        line += marker("collapsed");
      }
    }
    if (role != "option" && property_true(node, "selected")) line += marker("selected");
    for (const char* state : {"disabled", "required", "readonly", "focused"}) {
      if (property_true(node, state)) line += marker(state);
    }
    // The property is a word, not a flag: any text except "false" marks the field.
    if (const auto invalid = ax_property(node, "invalid"); invalid && invalid->is_string() && *invalid != "false") {
      line += marker("invalid");
    }
    if (is_value_role(role)) {
      if (const std::string* value = inner_text(node, "value")) {
        const std::string shown = collapse_text(*value);
        // A value equal to the name would only repeat it.
        if (!shown.empty() && shown != name) line += " value=" + quote_text(shown);
      }
    }
    if (role == "link") {
      const auto url = ax_property(node, "url");
      if (url && url->is_string() && !url->get<std::string>().empty()) {
        std::string address = url->get<std::string>();
        const auto origin = url_origin(address);
        const auto page_origin = url_origin(m_context.page_url);
        // A link within the page's origin is cut to its path, such as /shop. The size test keeps a
        // link to the bare origin whole, as nothing would be left of it.
        if (origin && page_origin && *origin == *page_origin && address.size() > origin->size()) {
          address.erase(0, origin->size());
        }
        line += " -> " + collapse_text(address);
      }
    }
    return line;
  }

  const OutlineContext& m_context;
  std::vector<OutlineEntry>& m_entries;
  // Keyed by address, which works because the nodes do not move during the walk.
  std::unordered_map<const Json*, Known> m_known;
};

}  // namespace

void outline_walk(const OutlineContext& context, const Json& node, std::size_t depth,
                  std::vector<OutlineEntry>& entries, std::size_t level) {
  // Each call makes a new walker, so no cached address outlives its tree.
  OutlineWalker(context, entries).walk(node, depth, level);
}

std::string value_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string collapse_text(std::string_view text) {
  std::string out;
  std::size_t characters = 0;
  bool blank = false;
  for (const auto& point : base::code_points(text)) {
    if (base::is_unicode_white_space(point.value)) {
      // White space is only noted here and written when another character follows, so trailing
      // blanks never reach the result. While the result is empty the flag stays off, which drops
      // leading ones.
      blank = !out.empty();
      continue;
    }
    // A character past the limit shows that the collapsed text is longer than it.
    if (blank) {
      if (characters == kTextCharacters) return out + "\u2026";
      out += ' ';
      ++characters;
      blank = false;
    }
    // The cut happens only when one more character turns up: 200 letters with blanks after them
    // come back whole, while a 201st letter brings the ellipsis.
    if (characters == kTextCharacters) return out + "\u2026";
    out += point.bytes;
    ++characters;
  }
  return out;
}

// Returns a copy of the first match. A property without a value gives JSON null, which is not the
// same as nothing, so callers check the type before reading it.
std::optional<Json> ax_property(const Json& node, std::string_view name) {
  const Json* properties = node.is_object() ? json_member(node, "properties") : nullptr;
  if (!properties || !properties->is_array()) return std::nullopt;
  for (const Json& item : *properties) {
    const Json* item_name = item.is_object() ? json_member(item, "name") : nullptr;
    if (!item_name || !item_name->is_string() || item_name->get<std::string>() != name) continue;
    const Json* value = json_member(item, "value");
    const Json* inner = value && value->is_object() ? json_member(*value, "value") : nullptr;
    return inner ? *inner : Json(nullptr);
  }
  return std::nullopt;
}

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Going byte by byte is enough, since neither character can occur inside a longer UTF-8
    // sequence.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::optional<std::string> url_origin(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  // The search starts after the three characters of "://" so that its own slashes are not found.
  // Without a later slash the whole address is returned.
  const auto slash = address.find('/', scheme_end + 3);
  return std::string(address.substr(0, slash));
}

}  // namespace zolt::agent_browser
