// The planner's in-memory state, of which AppState holds one: the runner lock with its tables, the
// outcome queue through which threads and stream watches report, the missions changed outside a runner
// pass, the running verification commands, the git lock and the run counter. Nothing of it is stored.
//
// Lock order, never the other way round:
//  1. the runner lock (a whole runner pass, start_task, the commands that change missions, the view);
//  2. inside it: the database lock, the changed-missions lock, the verification-processes lock, and the
//     agent host's session operations (which take the session registry's and the database lock);
//  3. the git lock is never taken while the runner lock is held (start_task takes it before);
//     inside the git lock the database lock may be taken;
//  4. the queue, changed-missions and verification-processes locks are held for one append, insert,
//     removal or drain only, taking nothing inside (but cancel, which stops sessions while it holds the
//     verification-processes lock);
//  5. the database lock is not re-entrant: record_event takes it itself.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "git/worktree.h"
#include "kestravo/verification.h"

namespace zolt::store {
class Database;
}

namespace zolt::kestravo {

// --- outcomes: what threads and stream watches hand back to the runner ---

// How an agent's turn ended.
enum class TurnEnd { Done, Failed, Interrupted };

// The end of a turn of a planner (worker false, id the mission id) or worker (worker true, id the task
// id) session; `text` is the reply, or the error text of a failed turn.
struct TurnEnded {
  bool worker = false;
  std::string id;
  std::string text;
  std::uint64_t run = 0;
  TurnEnd end = TurnEnd::Done;
};

// The session reported the agent program's conversation id.
struct ConversationKnown {
  bool worker = false;
  std::string id;
  std::string conversation;
  std::uint64_t run = 0;
};

struct SessionEnded {
  bool worker = false;
  std::string id;
  std::optional<std::int32_t> exitCode;
  std::uint64_t run = 0;
};

// What became of a task's work after its verification.
enum class Collection {
  Collected,     // snapshot taken, ready for integration
  NotCollected,  // the verification did not pass, so nothing was collected
};

struct TaskVerified {
  std::string taskId;
  std::optional<Verification> verification;  // none when the mission has no verification command
  Result<Collection> collection;             // the error of a collection that failed
};

// The merge into the review branch with the files each task's collected work changed.
struct IntegrationResult {
  git::IntegrationOutcome outcome;
  std::map<std::string, std::vector<std::string>> changedFiles;  // task id to repository-relative paths
};

struct Integrated {
  std::string missionId;
  Result<IntegrationResult> result;
};

struct MergedVerified {
  std::string missionId;
  Verification verification;
};

using KestravoOutcome =
    std::variant<TurnEnded, ConversationKnown, SessionEnded, TaskVerified, Integrated, MergedVerified>;

// First in, first out, unbounded: producers never wait for the runner.
class OutcomeQueue {
 public:
  void push(KestravoOutcome outcome);
  // Every queued outcome, in the order appended; the queue is empty afterwards.
  std::vector<KestravoOutcome> drain();

 private:
  std::mutex m_lock;
  std::vector<KestravoOutcome> m_items;
};

// Appends one outcome; the only way to append. A stream watch holds just the queue.
void push_outcome(OutcomeQueue& queue, KestravoOutcome outcome);

// Missions a thread changed outside a runner pass; the next pass reports them.
class ChangedMissions {
 public:
  void insert(std::string mission_id);
  // The whole set, leaving it empty.
  std::set<std::string> take();

 private:
  std::mutex m_lock;
  std::set<std::string> m_ids;
};

// The running verification commands: task id (a task's verification) or mission id (the merged
// result's) to process id.
class VerificationProcesses {
 public:
  void insert(const std::string& key, pid_t pid);
  void remove(const std::string& key);
  std::optional<pid_t> find(const std::string& key);

  // The lock and the map, for cancel, which stops its tasks' commands while holding it.
  struct Locked {
    std::unique_lock<std::mutex> lock;
    std::unordered_map<std::string, pid_t>& pids;
  };
  Locked lock();

 private:
  std::mutex m_lock;
  std::unordered_map<std::string, pid_t> m_pids;
};

// --- the runner tables, all behind the one runner lock ---

// A session whose outcomes are still wanted: its run number and chat session id.
struct SessionEntry {
  std::uint64_t run = 0;
  std::uint32_t session = 0;

  bool operator==(const SessionEntry&) const = default;
};

struct RunnerTables {
  std::unordered_map<std::string, SessionEntry> workerSessions;    // task id -> current worker session
  std::unordered_map<std::string, SessionEntry> plannerSessions;   // mission id -> current planner session
  std::unordered_map<std::string, std::uint32_t> taskSessions;     // task id -> latest worker session
  std::unordered_map<std::string, std::uint32_t> missionSessions;  // mission id -> latest planner session
  std::unordered_set<std::string> tasksInFlight;                   // a planner thread works for them
  std::unordered_set<std::string> missionsUnderIntegration;        // integration or final verification runs
  std::unordered_map<std::string, IntegrationResult> pendingFinalVerifications;  // mission id -> result
  std::unordered_map<std::string, std::string> resumeNotes;                      // task id -> note

  // Whether an outcome of a watched session is still wanted: the table its `worker` flag names has an
  // entry for `id` with this run number.
  bool session_current(bool worker, const std::string& id, std::uint64_t run) const;
};

class KestravoState {
 public:
  // The runner lock with its tables: holding the returned value is holding the lock.
  class Runner {
   public:
    Runner(std::mutex& mutex, RunnerTables& tables) : m_lock(mutex), m_tables(&tables) {}
    RunnerTables& operator*() const { return *m_tables; }
    RunnerTables* operator->() const { return m_tables; }

   private:
    std::unique_lock<std::mutex> m_lock;
    RunnerTables* m_tables;
  };
  Runner lock_runner() { return Runner(m_runner_lock, m_runner); }

  // The three parts shared on their own (a stream watch holds only the queue).
  const std::shared_ptr<OutcomeQueue> outcomes = std::make_shared<OutcomeQueue>();
  const std::shared_ptr<ChangedMissions> changedMissions = std::make_shared<ChangedMissions>();
  const std::shared_ptr<VerificationProcesses> verificationProcesses = std::make_shared<VerificationProcesses>();

  // Held around each task-worktree creation, collection and integration: one git writer at a time.
  std::mutex gitLock;

  // A fresh run number (1 for the first session of the process); a failed start uses its number up.
  std::uint64_t take_run_number() { return m_run_counter.fetch_add(1) + 1; }
  // The last number taken (0 before any).
  std::uint64_t last_run_number() const { return m_run_counter.load(); }

 private:
  std::mutex m_runner_lock;
  RunnerTables m_runner;
  std::atomic<std::uint64_t> m_run_counter{0};
};

// Appends a log entry under the database lock; a failure of the store is dropped (the entry is then
// missing). Never call it while holding the database lock.
void record_event(store::Database& db, const std::string& mission_id, const std::optional<std::string>& task_id,
                  std::string_view kind, const std::optional<std::string>& detail);

// As record_event, but writes nothing when the mission's newest entry already has this task, kind and
// detail: a failure that lasts is logged once, not on every runner pass (which would push the rest of
// the bounded log out within minutes).
void record_event_unless_repeated(store::Database& db, const std::string& mission_id,
                                  const std::optional<std::string>& task_id, std::string_view kind,
                                  const std::optional<std::string>& detail);

}  // namespace zolt::kestravo
