/*
 * Keeps one bounded log per pane under a single mutex, and answers readers with copies so that
 * nothing they hold points into the store. Line numbers come from one atomic counter shared by the
 * panes, so a mark taken from it divides a pane's lines into older and newer. Lines pushed out by
 * the bound leave their numbers behind, and from these a reader learns how many it missed.
 */
#include "browser/page_log_store.h"

#include <algorithm>

namespace zolt::browser {

Json preview_event_payload(const PreviewEventRecord& record) {
  Json payload = Json::object();
  payload["pane"] = record.pane;
  payload["session"] = record.session;
  payload["method"] = record.method;
  payload["params"] = record.params;
  return payload;
}

// Expects lines in rising sequence order; that keeps `evicted` sorted, as the binary search in
// evicted_after needs. With 200 lines held, the front line's number moves to `evicted` before the
// new line is stored, so the log stays at 200.
void append_page_line(PaneLog& log, PageLogLine line) {
  if (log.lines.size() >= kPageLogLines) {
    log.evicted.push_back(log.lines.front().sequence);
    log.lines.pop_front();
    if (log.evicted.size() > kPageLogEvictedKept) {
      ++log.evicted_forgotten;
      log.evicted_forgotten_last = log.evicted.front();
      log.evicted.pop_front();
    }
  }
  log.lines.push_back(std::move(line));
}

std::uint64_t evicted_after(const PaneLog& log, std::uint64_t mark) {
  // With evicted numbers 5, 9 and 12 and mark 8 the search stops at 9 and the count is 2; a line
  // numbered exactly at the mark is not counted.
  const auto first_above = std::upper_bound(log.evicted.begin(), log.evicted.end(), mark);
  auto count = static_cast<std::uint64_t>(log.evicted.end() - first_above);
  // The forgotten numbers are all older than the remembered ones; when the mark lies among them their
  // exact share is unknown, and all of them are counted rather than none.
  if (log.evicted_forgotten > 0 && mark < log.evicted_forgotten_last) count += log.evicted_forgotten;
  return count;
}

void PageLogStore::open_pane(const std::string& pane) {
  std::lock_guard guard(m_lock);
  PaneLog log;
  // sequence() takes no lock, so it can be called while m_lock, which is not recursive, is held.
  log.document_mark = sequence();
  m_panes.insert_or_assign(pane, std::move(log));
}

void PageLogStore::close_pane(const std::string& pane) {
  std::lock_guard guard(m_lock);
  m_panes.erase(pane);
}

bool PageLogStore::has_pane(const std::string& pane) const {
  std::lock_guard guard(m_lock);
  return m_panes.contains(pane);
}

std::optional<std::vector<PageLogLine>> PageLogStore::lines_after(const std::string& pane, std::uint64_t mark) const {
  std::lock_guard guard(m_lock);
  const auto found = m_panes.find(pane);
  if (found == m_panes.end()) return std::nullopt;
  std::vector<PageLogLine> lines;
  for (const auto& line : found->second.lines) {
    if (line.sequence > mark) lines.push_back(line);
  }
  return lines;
}

std::optional<PaneLinesSince> PageLogStore::lines_since(const std::string& pane,
                                                       std::optional<std::uint64_t> mark) const {
  std::lock_guard guard(m_lock);
  const auto found = m_panes.find(pane);
  if (found == m_panes.end()) return std::nullopt;
  const PaneLog& log = found->second;
  const std::uint64_t from = mark.value_or(log.document_mark);
  PaneLinesSince since;
  for (const auto& line : log.lines) {
    if (line.sequence > from) since.lines.push_back(line);
  }
  since.left_out = evicted_after(log, from);
  return since;
}

std::optional<std::uint64_t> PageLogStore::document_mark(const std::string& pane) const {
  std::lock_guard guard(m_lock);
  const auto found = m_panes.find(pane);
  if (found == m_panes.end()) return std::nullopt;
  return found->second.document_mark;
}

std::vector<PreviewEventRecord> PageLogStore::take_dropped() {
  std::vector<PreviewEventRecord> records;
  std::lock_guard guard(m_lock);
  for (auto& [pane, log] : m_panes) {
    if (log.dropped == 0) continue;
    Json params = Json::object();
    params["count"] = log.dropped;
    // Reading the count and zeroing it under one lock keeps a drop from being reported twice or
    // lost in between.
    log.dropped = 0;
    records.push_back({pane, pane, "zolt.dropped", std::move(params)});
  }
  return records;
}

}  // namespace zolt::browser
