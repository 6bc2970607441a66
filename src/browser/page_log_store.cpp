#include "browser/page_log_store.h"

namespace zolt::browser {

Json preview_event_payload(const PreviewEventRecord& record) {
  Json payload = Json::object();
  payload["pane"] = record.pane;
  payload["session"] = record.session;
  payload["method"] = record.method;
  payload["params"] = record.params;
  return payload;
}

void PageLogStore::open_pane(const std::string& pane) {
  std::lock_guard guard(m_lock);
  PaneLog log;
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
    log.dropped = 0;
    records.push_back({pane, pane, "zolt.dropped", std::move(params)});
  }
  return records;
}

}  // namespace zolt::browser
