/*
 * Looks up and lists terminals by copying shared session handles under the table lock and reading
 * each session only after that lock is released. A handle keeps its session alive when the entry
 * is removed meanwhile, so a listing may still include a terminal that has just left the table.
 */
#include "terminals/terminal_table.h"

#include <algorithm>

#include <fmt/format.h>

#include "terminals/hook_screen.h"

namespace zolt::terminals {

Result<std::shared_ptr<TerminalSession>> terminal_get(TerminalTable& table, std::uint32_t id) {
  std::lock_guard lock(table.lock);
  const auto found = table.entries.find(id);
  if (found == table.entries.end()) return std::unexpected(AppError::terminal(fmt::format("no terminal session {}", id)));
  return found->second.session;
}

std::vector<std::shared_ptr<TerminalSession>> terminal_handles(TerminalTable& table) {
  std::lock_guard lock(table.lock);
  std::vector<std::shared_ptr<TerminalSession>> out;
  out.reserve(table.entries.size());
  for (const auto& [id, entry] : table.entries) out.push_back(entry.session);
  return out;
}

TerminalInfo terminal_info(TerminalSession& session) {
  TerminalInfo copy;
  {
    std::lock_guard lock(session.meta_lock);
    // Copying the whole record under one lock keeps its fields consistent with each other.
    copy = session.meta;
  }
  // The screen is read after the meta lock is released: the two locks are never held together.
  return adjust_hook_state(session, std::move(copy));
}

std::vector<TerminalInfo> terminal_infos(TerminalTable& table) {
  std::vector<TerminalInfo> out;
  for (const auto& session : terminal_handles(table)) out.push_back(terminal_info(*session));
  // The handles come from an unordered map, so without this sort the listing order would be
  // arbitrary.
  std::stable_sort(out.begin(), out.end(), [](const TerminalInfo& a, const TerminalInfo& b) { return a.id < b.id; });
  return out;
}

}  // namespace zolt::terminals
