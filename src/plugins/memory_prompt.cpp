#include "plugins/memory_prompt.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>

#include "base/code_points.h"
#include "plugins/memory_entry.h"

namespace zolt::plugins {

namespace {

constexpr std::string_view kHeader =
    "Memory from ZOLTMIRVA, kept by the user for this work. Verified entries were confirmed by the user or by "
    "ZOLTMIRVA's own checks. Unverified entries are what an agent reported earlier and nobody checked: confirm "
    "them before you rely on them.";

// Held back from the budget for the closing sentence, so the whole text stays within the budget.
constexpr std::size_t kClosingReserve = 120;

std::string_view kind_heading(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::Verified:
      return "\n\nVerified:";
    case MemoryKind::Note:
      return "\n\nNotes:";
    case MemoryKind::Guess:
      return "\n\nUnverified (reported by an agent, not checked):";
  }
  return "";
}

std::string_view scope_label(MemoryScope scope) {
  switch (scope) {
    case MemoryScope::Workspace:
      return "folder";
    case MemoryScope::Agent:
      return "teammate";
    case MemoryScope::Mission:
      return "mission";
  }
  return "";
}

// "\n- [label] text", the note's later lines indented under its first.
std::string entry_line(const MemoryEntry& entry) {
  std::string line = "\n- [";
  line += scope_label(entry.scope);
  line += "] ";
  for (const char c : entry.text) {
    line += c;
    if (c == '\n') line += "  ";
  }
  return line;
}

std::string closing_sentence(std::uint32_t left_out) {
  const bool one = left_out == 1;
  return "\n\n(" + std::to_string(left_out) + " more entr" + (one ? "y" : "ies") + " did not fit and " +
         (one ? "was" : "were") + " left out.)";
}

}  // namespace

Json memory_prompt_to_json(const MemoryPrompt& prompt) {
  return Json{{"text", optional_json(prompt.text)}, {"ids", prompt.ids}, {"leftOut", prompt.left_out}};
}

std::size_t memory_budget_for_brief(std::size_t brief_chars) {
  if (brief_chars == 0) return kMemoryPromptBudget;
  const std::size_t used = brief_chars + 2;
  if (used >= kBriefWithMemoryMax) return 0;
  return std::min(kBriefWithMemoryMax - used, kMemoryPromptBudget);
}

Result<MemoryPrompt> build_memory_prompt(store::Connection& connection, std::optional<std::string> root,
                                         std::optional<std::int64_t> teammate_id, std::optional<std::string> mission_id,
                                         std::size_t budget) {
  std::vector<MemoryEntry> entries;
  const auto gather = [&](MemoryScope scope, const std::string& scope_id) -> Result<void> {
    auto found = TRY(memory_list_scope(connection, scope, scope_id));
    for (auto& entry : found) {
      if (!entry.disabled) entries.push_back(std::move(entry));
    }
    return {};
  };
  if (root) TRY(gather(MemoryScope::Workspace, *root));
  if (teammate_id) TRY(gather(MemoryScope::Agent, std::to_string(*teammate_id)));
  if (mission_id) TRY(gather(MemoryScope::Mission, *mission_id));
  std::sort(entries.begin(), entries.end(), [](const MemoryEntry& a, const MemoryEntry& b) {
    return std::tuple(a.kind, a.scope, a.id) < std::tuple(b.kind, b.scope, b.id);
  });

  MemoryPrompt prompt;
  std::string text(kHeader);
  std::size_t text_chars = base::code_point_count(text);
  const std::size_t limit = budget > kClosingReserve ? budget - kClosingReserve : 0;
  std::optional<MemoryKind> current_kind;
  for (const auto& entry : entries) {
    const bool heading_due = current_kind != entry.kind;
    const std::string_view heading = heading_due ? kind_heading(entry.kind) : std::string_view();
    const std::string line = entry_line(entry);
    const std::size_t heading_chars = base::code_point_count(heading);
    const std::size_t line_chars = base::code_point_count(line);
    if (text_chars + heading_chars + line_chars > limit) {
      ++prompt.left_out;
      continue;
    }
    text += heading;
    text += line;
    text_chars += heading_chars + line_chars;
    current_kind = entry.kind;
    prompt.ids.push_back(entry.id);
  }
  if (prompt.ids.empty()) return prompt;
  if (prompt.left_out > 0) text += closing_sentence(prompt.left_out);
  prompt.text = std::move(text);
  return prompt;
}

}  // namespace zolt::plugins
