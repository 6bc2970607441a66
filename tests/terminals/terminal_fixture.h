// Real terminals for tests: a table, a spawn helper and a recorder of the events a sink receives.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "terminals/control.h"
#include "terminals/spawn.h"

namespace zolt::terminals::test {

// Collects the events of a terminal, which may arrive on another thread, and lets a test wait for
// them. All state sits in a Shared block behind one mutex.
class EventLog {
 public:
  TerminalEventSink sink() {
    // The sink holds its own reference to the shared block, so an event that arrives after the
    // EventLog is gone still has somewhere to go.
    return [self = m_self](const TerminalEvent& event) {
      std::lock_guard lock(self->mutex);
      self->events.push_back(event);
      self->changed.notify_all();
    };
  }
  std::vector<TerminalEvent> events() const {
    // The caller gets a copy made under the lock and can walk through it while more events come
    // in.
    std::lock_guard lock(m_self->mutex);
    return m_self->events;
  }
  // The text of every data event, in order.
  std::string data() const {
    std::string out;
    for (const auto& event : events()) {
      if (event.kind == TerminalEvent::Kind::Data) out += event.data;
    }
    return out;
  }
  bool wait_for_text(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // The search covers the text of all data events joined, so a needle split over two events is
    // found. It uses data_locked because wait already holds the mutex, which data() would try to
    // lock a second time.
    return wait([&](const std::vector<TerminalEvent>&) { return data_locked().find(needle) != std::string::npos; },
                timeout);
  }
  // Returns nothing when no exit event comes within the timeout.
  std::optional<TerminalEvent> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::optional<TerminalEvent> found;
    wait(
        [&](const std::vector<TerminalEvent>& events) {
          for (const auto& event : events) {
            if (event.kind == TerminalEvent::Kind::Exit) found = event;
          }
          return found.has_value();
        },
        timeout);
    return found;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TerminalEvent> events;
  };
  // The predicate runs with the mutex held and is tried before the first wait, so events that are
  // already there count. The result is false only if it still fails at the timeout.
  template <typename Predicate>
  bool wait(Predicate predicate, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_self->mutex);
    return m_self->changed.wait_for(lock, timeout, [&] { return predicate(m_self->events); });
  }
  // The caller must hold the mutex.
  std::string data_locked() const {
    std::string out;
    for (const auto& event : m_self->events) {
      if (event.kind == TerminalEvent::Kind::Data) out += event.data;
    }
    return out;
  }
  std::shared_ptr<Shared> m_self = std::make_shared<Shared>();
};

// Audit rows as a terminal operation writes them.
class AuditLog {
 public:
  TerminalAudit sink() {
    return [self = m_self](std::string_view action, std::string_view target, std::string_view detail) {
      std::lock_guard lock(self->mutex);
      // The arguments are views that need not outlive the call, so the row stores strings of its
      // own.
      self->rows.push_back({std::string(action), std::string(target), std::string(detail)});
      self->changed.notify_all();
    };
  }
  std::vector<std::vector<std::string>> rows() const {
    std::lock_guard lock(m_self->mutex);
    return m_self->rows;
  }
  // Waits for at least count rows, so rows beyond that number do not make it fail.
  bool wait_for_rows(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_self->mutex);
    return m_self->changed.wait_for(lock, timeout, [&] { return m_self->rows.size() >= count; });
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> rows;
  };
  std::shared_ptr<Shared> m_self = std::make_shared<Shared>();
};

// The nice value of each of this process's threads whose name starts with `prefix`.
// One field of /proc/self/task/*/stat for each of this process's threads whose name starts with
// `prefix`; `index` counts the fields after the command's closing parenthesis from 0 (the state).
inline std::vector<int> stat_field_of_threads(const std::string& prefix, int index) {
  std::vector<int> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (!name.starts_with(prefix)) continue;
    std::ifstream stat_file(task.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    if (stat.empty()) continue;  // the thread ended in between
    // A thread's name may itself contain spaces and parentheses, so the fields are counted from
    // the last closing one; the 2 skips it and the space after it.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // The loop only reads: after it, field holds the word at index. That word must be a number, so
    // index 0, the state letter, would make std::stoi throw.
    for (int i = 0; i <= index && fields >> field; ++i) {
    }
    out.push_back(std::stoi(field));
  }
  return out;
}

// The nice value is field 19 of the stat line and the state is field 3, which gives index 16. The
// policy below is field 41 and so has index 38.
inline std::vector<int> nice_of_threads(const std::string& prefix) { return stat_field_of_threads(prefix, 16); }

// The scheduling classes of the threads (SCHED_OTHER 0, SCHED_IDLE 5).
inline std::vector<int> policy_of_threads(const std::string& prefix) { return stat_field_of_threads(prefix, 38); }

// Each test gets a table of its own, and the terminals still in it are removed when the test ends,
// so a test need not clean up after a failed assertion.
class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() { table->timings.group_kill_delay_ms = 300; }
  ~TerminalTest() override {
    // The ids are gathered first because removing a terminal changes the table being read. The
    // results are ignored, as a test has nothing left to check at this point.
    std::vector<std::uint32_t> ids;
    for (const auto& info : terminal_infos(*table)) ids.push_back(info.id);
    for (const auto id : ids) (void)terminal_remove(table, id, nullptr);
  }

  Result<TerminalInfo> spawn(std::string program, std::vector<std::string> args, EventLog* log,
                             std::vector<EnvChange> env = {}, std::string cwd = "/tmp") {
    TerminalSpawnRequest request;
    request.program = std::move(program);
    request.args = std::move(args);
    request.cwd = std::move(cwd);
    request.title = "test";
    request.env = std::move(env);
    request.cols = 80;
    request.rows = 24;
    // Without a log the terminal is started with no event channel at all.
    std::optional<TerminalEventSink> channel;
    if (log) channel = log->sink();
    // Ids are counted up from 1 within each test. The callback refers to the fixture, which must
    // therefore outlive its use.
    return spawn_terminal(table, [this] { return ++next_id; }, std::move(request), std::move(channel), std::nullopt);
  }

  TerminalInfo spawn_ok(std::string program, std::vector<std::string> args, EventLog* log,
                        std::vector<EnvChange> env = {}) {
    auto info = spawn(std::move(program), std::move(args), log, std::move(env));
    // ASSERT cannot be used in a function that returns a value, so a failed spawn is recorded here
    // and the test goes on with a default TerminalInfo.
    EXPECT_TRUE(info.has_value()) << (info ? "" : app_error_message(info.error()));
    return info.value_or(TerminalInfo{});
  }

  TerminalInfo info_of(std::uint32_t id) { return terminal_info(*terminal_get(*table, id).value()); }

  // Waits until the terminal's record says it has ended.
  bool wait_ended(std::uint32_t id, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The record is polled every 10 ms, so this also works for terminals spawned without an
    // EventLog. The id must stay in the table meanwhile, since info_of looks it up each time.
    while (std::chrono::steady_clock::now() < deadline) {
      if (!info_of(id).running) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The table is held by a shared pointer because spawn_terminal and terminal_remove take the
  // pointer itself and not a reference to the table.
  std::shared_ptr<TerminalTable> table = std::make_shared<TerminalTable>();
  std::atomic<std::uint32_t> next_id{0};
};

}  // namespace zolt::terminals::test
