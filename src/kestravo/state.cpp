/*
 * Carries reports from threads and stream watches to the runner and writes the mission log.
 * Producers append under a short lock of each container's own, and the runner takes the whole
 * content in one exchange, so neither side waits for the other's work. Run numbers then decide
 * whether a session's report still counts.
 */
#include "kestravo/state.h"

#include "kestravo/store.h"
#include "store/database.h"

namespace zolt::kestravo {

void OutcomeQueue::push(KestravoOutcome outcome) {
  const std::lock_guard lock(m_lock);
  m_items.push_back(std::move(outcome));
}

std::vector<KestravoOutcome> OutcomeQueue::drain() {
  const std::lock_guard lock(m_lock);
  // Swaps in an empty vector under the lock, so an outcome pushed at the same time lands in this
  // batch or the next, never in both.
  return std::exchange(m_items, {});
}

void push_outcome(OutcomeQueue& queue, KestravoOutcome outcome) {
  queue.push(std::move(outcome));
}

void ChangedMissions::insert(std::string mission_id) {
  const std::lock_guard lock(m_lock);
  m_ids.insert(std::move(mission_id));
}

std::set<std::string> ChangedMissions::take() {
  const std::lock_guard lock(m_lock);
  return std::exchange(m_ids, {});
}

void VerificationProcesses::insert(const std::string& key, pid_t pid) {
  const std::lock_guard lock(m_lock);
  // A second command under the same key replaces the earlier process id.
  m_pids[key] = pid;
}

void VerificationProcesses::remove(const std::string& key) {
  const std::lock_guard lock(m_lock);
  m_pids.erase(key);
}

std::optional<pid_t> VerificationProcesses::find(const std::string& key) {
  const std::lock_guard lock(m_lock);
  const auto found = m_pids.find(key);
  if (found == m_pids.end()) return std::nullopt;
  return found->second;
}

VerificationProcesses::Locked VerificationProcesses::lock() {
  // The map reference may be used only while the returned lock lives; calling insert, remove or
  // find meanwhile on the same thread would deadlock.
  return Locked{std::unique_lock(m_lock), m_pids};
}

bool RunnerTables::session_current(bool worker, const std::string& id, std::uint64_t run) const {
  const auto& table = worker ? workerSessions : plannerSessions;
  const auto found = table.find(id);
  // If the table holds run 7 for this id, an outcome of run 5 is stale and answers false, as does
  // an id without an entry.
  return found != table.end() && found->second.run == run;
}

void record_event(store::Database& db, const std::string& mission_id, const std::optional<std::string>& task_id,
                  std::string_view kind, const std::optional<std::string>& detail) {
  auto connection = db.lock();
  // The log is a convenience: a store failure leaves the entry out and nothing else.
  (void)kestravo_event_add(*connection, mission_id, task_id, kind, detail);
}

void record_event_unless_repeated(store::Database& db, const std::string& mission_id,
                                  const std::optional<std::string>& task_id, std::string_view kind,
                                  const std::optional<std::string>& detail) {
  auto connection = db.lock();
  // Only the newest entry is compared, so A, A, B, A is written as A, B, A. One connection covers
  // the read and the write, so no other holder of the lock can add an entry between them.
  const auto newest = kestravo_events_recent(*connection, mission_id, 1);
  // When the log is empty or cannot be read, the entry is still attempted.
  if (newest && !newest->empty()) {
    const KestravoEvent& last = newest->front();
    if (last.taskId == task_id && last.kind == kind && last.detail == detail) return;
  }
  (void)kestravo_event_add(*connection, mission_id, task_id, kind, detail);
}

}  // namespace zolt::kestravo
