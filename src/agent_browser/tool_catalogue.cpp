/*
 * Describes the browser tools to the agents: the general instructions, and for each tool its
 * texts, hints and input schema. browser_tool_list walks the kTools table and joins each row with
 * the schema that tool_schema builds for its name. The two name checks rest on the same table, one
 * through the finished list and one directly. Nothing here changes at run time, and the list is
 * built anew on each call.
 */
#include "agent_browser/tool_catalogue.h"

#include <string>

namespace zolt::agent_browser {

// Tool names stand here as plain text, so renaming a row of kTools means changing this text as
// well.
const std::string_view kBrowserToolInstructions =
    "Browser tools of ZOLTMIRVA, the program you run in. browser_navigate opens a page in a Browser pane beside "
    "you, which the user watches as you work. Read it with browser_snapshot (an outline where each element has a "
    "ref like e42), then use browser_click, browser_type, browser_select and browser_press_key with those refs. "
    "Every action answers with the page as it is afterwards and the errors it reported. You browse in a profile of "
    "your own: you are not signed in where the user is. Never type passwords, payment details or one-time codes "
    "(those fields are refused): ask the user to do it.";

namespace {

struct ToolText {
  // Links the row to its branch in tool_schema; the two spellings must match exactly, or the tool
  // is listed without any arguments.
  std::string_view name;
  // Sent twice in a definition, at the top level and among the annotations.
  std::string_view title;
  // Becomes the readOnlyHint annotation and the answer of is_read_only_browser_tool.
  bool read_only;
  std::string_view description;
};

// The order of the rows is the order in which the agents get the tools. Limits named in a
// description, such as the 30 seconds of browser_wait, stand in tool_schema too and have to be
// changed together.
constexpr ToolText kTools[] = {
    {"browser_navigate", "Open a page", false,
     "Open a web address in your Browser pane in ZOLTMIRVA (it opens beside you the first time; the user watches "
     "it). Waits for the page to load, then answers with its snapshot and the errors it reported. http and https "
     "only; a port alone (5173) or localhost:5173 means http://localhost."},
    {"browser_go", "Back, forward or reload", false,
     "Go back or forward in the page's history, or reload it; answers with the page afterwards."},
    {"browser_snapshot", "Read the page", true,
     "The page as an outline: headings, text, links, buttons, fields and lists, each with a ref for the other "
     "tools. With ref, only that part of the page."},
    {"browser_click", "Click", false,
     "Click an element as a person would (it is scrolled into view first; an element covered by another is "
     "refused, with what covers it). Answers with the page afterwards and any errors the click caused."},
    {"browser_type", "Type into a field", false,
     "Replace the text of a field with `text` (an empty text clears it); with submit, press Enter afterwards. "
     "Password, payment and one-time-code fields are refused: ask the user to type those."},
    {"browser_select", "Choose in a list", false,
     "Choose options in a dropdown list (a select element) by their text or value."},
    {"browser_press_key", "Press a key", false,
     "Press a key where the page has the keyboard: Enter, Escape, Tab, Backspace, Delete, the arrows, Home, End, "
     "PageUp, PageDown, F1 to F12, Space or one character, with Control, Shift, Alt or Meta joined by + "
     "(Shift+Tab, Control+A)."},
    {"browser_hover", "Point at", false,
     "Move the mouse over an element (menus and tooltips that open on hover); answers with the page afterwards."},
    {"browser_scroll", "Scroll", false,
     "Scroll an element into view, or the page up or down by screens (for a screenshot of another part; the "
     "snapshot reads the whole page anyway)."},
    {"browser_wait", "Wait", true,
     "Wait until a text shows on the page (or, with gone, until it no longer does), at most 30 seconds; or wait a "
     "number of seconds. Answers with the page afterwards."},
    {"browser_screenshot", "Screenshot", true,
     "A picture of the page as the pane shows it (JPEG). The snapshot is cheaper: use this when the look matters "
     "(layout, colours, images)."},
    {"browser_console", "Page errors", true,
     "The page's console errors and warnings, uncaught exceptions and failed requests since it loaded; with all, "
     "also those of the pages before it."},
};

SortedJson described(std::string_view type, std::string_view description) {
  return SortedJson{{"description", description}, {"type", type}};
}

SortedJson typed(std::string_view type) {
  return SortedJson{{"type", type}};
}

// Limits a property to fixed words: "up" and "down" give {"enum": ["up", "down"], "type":
// "string"}.
SortedJson string_enum(std::initializer_list<std::string_view> values) {
  SortedJson list = SortedJson::array();
  for (const auto value : values) list.push_back(value);
  return SortedJson{{"enum", list}, {"type", "string"}};
}

// Both bounds are themselves allowed values. Taking them as JSON values lets each keep its own
// kind of number, so 0.1 stays a fraction and 10 stays a whole number.
SortedJson number_between(SortedJson minimum, SortedJson maximum) {
  return SortedJson{{"maximum", std::move(maximum)}, {"minimum", std::move(minimum)}, {"type", "number"}};
}

// The properties and required names of one tool.
std::pair<SortedJson, SortedJson> tool_schema(std::string_view name) {
  // Both start as empty containers, not null, so a tool without a branch below, such as
  // browser_screenshot, still gets a valid schema with {} and [].
  SortedJson properties = SortedJson::object();
  SortedJson required = SortedJson::array();
  if (name == "browser_navigate") {
    properties["url"] = described("string", "The address, like http://localhost:5173/ or example.org.");
    required.push_back("url");
  } else if (name == "browser_go") {
    properties["action"] = string_enum({"back", "forward", "reload"});
    required.push_back("action");
  } else if (name == "browser_snapshot") {
    properties["ref"] = described("string", "Optional: read only this element and what is inside it.");
  } else if (name == "browser_click") {
    properties["ref"] = ref_property("to click");
    properties["element"] = described("string", "What you click, in a few words (shown to the user).");
    required.push_back("ref");
  } else if (name == "browser_type") {
    properties["ref"] = ref_property("to type into");
    properties["text"] = typed("string");
    properties["submit"] = described("boolean", "Press Enter after typing.");
    // A braced list of plain strings becomes the JSON array ["ref", "text"] and replaces the empty
    // one.
    required = {"ref", "text"};
  } else if (name == "browser_select") {
    properties["ref"] = ref_property("of the list");
    // The minimum of one item makes an empty list of choices break the schema.
    properties["values"] = SortedJson{{"items", typed("string")}, {"minItems", 1}, {"type", "array"}};
    required = {"ref", "values"};
  } else if (name == "browser_press_key") {
    properties["key"] = typed("string");
    required.push_back("key");
  } else if (name == "browser_hover") {
    properties["ref"] = ref_property("to point at");
    required.push_back("ref");
  } else if (name == "browser_scroll") {
    // No name is required for this tool, so a call without arguments still fits the schema.
    properties["ref"] = described("string", "Optional: the element to bring into view.");
    properties["direction"] = string_enum({"up", "down"});
    properties["screens"] = number_between(0.1, 10);
  } else if (name == "browser_wait") {
    // The three ways of waiting are all optional and may be combined as far as the schema goes; it
    // does not demand that one is given.
    properties["text"] = typed("string");
    properties["gone"] = typed("string");
    properties["seconds"] = number_between(0, 30);
  } else if (name == "browser_console") {
    properties["all"] = typed("boolean");
  }
  return {std::move(properties), std::move(required)};
}

}  // namespace

// The phrase completes a sentence: "to click" gives "The ref of the element to click, from the
// latest snapshot (like e42)."
SortedJson ref_property(std::string_view phrase) {
  return described("string",
                   "The ref of the element " + std::string(phrase) + ", from the latest snapshot (like e42).");
}

SortedJson browser_tool_list() {
  SortedJson list = SortedJson::array();
  for (const ToolText& tool : kTools) {
    auto [properties, required] = tool_schema(tool.name);
    SortedJson definition = SortedJson::object();
    // Only the read-only hint and the title differ from tool to tool; the other two hints are the
    // same for the whole table.
    definition["annotations"] = SortedJson{
        {"destructiveHint", false}, {"openWorldHint", true}, {"readOnlyHint", tool.read_only}, {"title", tool.title}};
    definition["description"] = tool.description;
    // With additionalProperties false, an argument tool_schema does not name, a misspelled one for
    // instance, breaks the schema. A new argument therefore has to be added there first.
    definition["inputSchema"] = SortedJson{{"additionalProperties", false},
                                           {"properties", std::move(properties)},
                                           {"required", std::move(required)},
                                           {"type", "object"}};
    definition["name"] = tool.name;
    definition["title"] = tool.title;
    list.push_back(std::move(definition));
  }
  return list;
}

bool is_browser_tool(std::string_view name) {
  // The loop keeps the temporary list alive until it ends, so the references into it stay valid.
  // Each call builds the whole list, schemas included, just to compare names.
  for (const SortedJson& definition : browser_tool_list()) {
    if (definition["name"].get_ref<const std::string&>() == name) return true;
  }
  return false;
}

bool is_read_only_browser_tool(std::string_view name) {
  for (const ToolText& tool : kTools) {
    if (tool.name == name) return tool.read_only;
  }
  // An unknown name counts as not read-only, the same answer as for a tool that acts on the page.
  return false;
}

}  // namespace zolt::agent_browser
