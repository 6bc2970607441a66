// The planner's in-memory state: run numbers, the outcome queue under concurrent producers, the
// session check of the runner tables, the changed-missions set and the log operation of threads.
#include "kestravo/state.h"

#include <gtest/gtest.h>

#include <thread>

#include "kestravo/store.h"
#include "store/database.h"
#include "store/db_open.h"
#include "support/temp_dir.h"

namespace zolt::kestravo {
namespace {

// Drives the state shared between planner threads, then the recording of events on a temporary
// database file. The counter and the outcome queue are hit by several threads at once and their
// results checked against exact totals. The runner tables, the changed set and the process table
// are checked from one thread. The event cases pass the Database itself to the recording call and
// read the log back through a connection that they lock themselves, so that lock has to be
// released before the next event is recorded.
TEST(RunNumbers, StartAtOneAndNeverRepeatAcrossThreads) {
  KestravoState state;
  EXPECT_EQ(state.last_run_number(), 0u);
  EXPECT_EQ(state.take_run_number(), 1u);
  EXPECT_EQ(state.take_run_number(), 2u);  // a start that failed still used up 1

  // Numbers 1 and 2 are already used, so 4 threads taking 1000 each must get 3 to 4002.
  constexpr int kThreads = 4;
  constexpr int kEach = 1000;
  // The outer vector has its full size before the threads start, and each thread appends to its
  // own inner list, so the counter is the one thing they contend for.
  std::vector<std::vector<std::uint64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) taken[t].push_back(state.take_run_number());
    });
  }
  for (auto& thread : threads) thread.join();
  // The set folds duplicates, so a size of 4000 means no number came twice. With 3 as the lowest
  // and 4002 as the highest there is no gap either.
  std::set<std::uint64_t> all;
  for (const auto& list : taken) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 3u);
  EXPECT_EQ(*all.rbegin(), static_cast<std::uint64_t>(2 + kThreads * kEach));
}

// Producers append while the runner drains: every outcome is handled once, each producer's in order.
TEST(OutcomeQueue, ConcurrentAppendsAreDrainedOnceInOrder) {
  KestravoState state;
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  // Counts producers still at work; each lowers it after its last push.
  std::atomic<int> running{kProducers};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // The producer number is captured by value because the loop changes it while earlier threads
    // already run.
    producers.emplace_back([&, p, queue = state.outcomes] {
      for (int i = 0; i < kEach; ++i) {
        push_outcome(*queue, TurnEnded{.worker = true,
                                       .id = std::to_string(p),
                                       .text = std::to_string(i),
                                       .run = static_cast<std::uint64_t>(i)});
      }
      --running;
    });
  }
  // Holds, for each producer, the run expected next from it. After runs 0 and 1 the entry is 2, so
  // a repeated 1 or an early 3 fails the comparison.
  std::vector<std::uint64_t> next(kProducers, 0);
  int handled = 0;
  // The count of 8000 is needed beside the running check: the last producer may push and finish
  // just after a drain, which leaves outcomes behind with nobody running.
  while (running > 0 || handled < kProducers * kEach) {
    for (auto& outcome : state.outcomes->drain()) {
      const auto& turn = std::get<TurnEnded>(outcome);
      auto& expected = next[std::stoi(turn.id)];
      ASSERT_EQ(turn.run, expected) << "producer " << turn.id;
      ++expected;
      ++handled;
    }
  }
  for (auto& thread : producers) thread.join();
  EXPECT_TRUE(state.outcomes->drain().empty());
  EXPECT_EQ(handled, kProducers * kEach);
}

TEST(OutcomeQueue, HoldsEveryKindInAppendOrder) {
  OutcomeQueue queue;
  push_outcome(queue, ConversationKnown{false, "om1", "conv", 1});
  // The failed collection travels inside the outcome as an error value, so the reader of the queue
  // gets to see it.
  push_outcome(queue, TaskVerified{"om1-t1", std::nullopt, std::unexpected(AppError::git("snapshot failed"))});
  push_outcome(queue, Integrated{"om1", IntegrationResult{}});
  push_outcome(queue, MergedVerified{"om1", Verification{.passed = true}});
  push_outcome(queue, SessionEnded{true, "om1-t1", std::nullopt, 2});
  const auto drained = queue.drain();
  ASSERT_EQ(drained.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<ConversationKnown>(drained[0]));
  EXPECT_EQ(std::get<TaskVerified>(drained[1]).collection.error().text(), "snapshot failed");
  EXPECT_TRUE(std::get<Integrated>(drained[2]).result.has_value());
  EXPECT_TRUE(std::get<MergedVerified>(drained[3]).verification.passed);
  EXPECT_TRUE(std::holds_alternative<SessionEnded>(drained[4]));
  EXPECT_TRUE(queue.drain().empty());
}

// The flag picks the worker or the planner table, and the run stored under the id must equal the
// one asked for. An id without an entry is not current.
TEST(RunnerTables, OnlyTheRegisteredRunOfASessionIsCurrent) {
  KestravoState state;
  auto runner = state.lock_runner();
  runner->workerSessions["om1-t1"] = SessionEntry{.run = 4, .session = 17};
  runner->plannerSessions["om1"] = SessionEntry{.run = 2, .session = 9};
  EXPECT_TRUE(runner->session_current(true, "om1-t1", 4));
  EXPECT_FALSE(runner->session_current(true, "om1-t1", 3));   // an older session of the task
  EXPECT_FALSE(runner->session_current(false, "om1-t1", 4));  // the planner table has no such id
  EXPECT_TRUE(runner->session_current(false, "om1", 2));
  runner->plannerSessions.erase("om1");  // cancelled
  EXPECT_FALSE(runner->session_current(false, "om1", 2));
}

TEST(ChangedMissions, TakeEmptiesTheSetAndRepeatsCollapse) {
  ChangedMissions changed;
  changed.insert("om2");
  changed.insert("om1");
  changed.insert("om2");
  EXPECT_EQ(changed.take(), (std::set<std::string>{"om1", "om2"}));
  EXPECT_TRUE(changed.take().empty());
}

// Task ids and mission ids serve as keys side by side, so removing om1-t1 must leave om1 in place.
TEST(VerificationProcesses, RecordsAndForgetsCommands) {
  VerificationProcesses processes;
  processes.insert("om1-t1", 1234);
  processes.insert("om1", 99);
  EXPECT_EQ(processes.find("om1-t1"), 1234);
  processes.remove("om1-t1");
  EXPECT_EQ(processes.find("om1-t1"), std::nullopt);
  auto locked = processes.lock();
  EXPECT_EQ(locked.pids.size(), 1u);
  EXPECT_EQ(locked.pids.at("om1"), 99);
}

TEST(RecordEvent, WritesUnderTheLockAndSwallowsStoreFailures) {
  test::TempDir dir;
  store::Database db(store::db_open(dir.path() + "/zolt.db").value());
  record_event(db, "om1", std::string("om1-t1"), "started", std::string("t1 started"));
  {
    // The block ends the hold on the connection before the next event is recorded under the same
    // lock.
    auto connection = db.lock();
    const auto events = kestravo_events_recent(*connection, "om1", 10).value();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "started");
    EXPECT_EQ(events[0].taskId, "om1-t1");
    // Without its table the next event cannot be written, while the database stays open and
    // usable.
    ASSERT_TRUE(connection->exec_script("DROP TABLE kestravo_events").has_value());
  }
  record_event(db, "om1", std::nullopt, "failed", std::string("lost"));  // no entry, no error
  // The lock was given back: it can be taken again.
  auto connection = db.lock();
  // A transaction left open by the failed write would swallow the work of whoever locks the
  // connection next.
  EXPECT_FALSE(connection->in_transaction());
}

TEST(RecordEvent, ALastingFailureIsLoggedOnceUntilSomethingElseHappens) {
  test::TempDir dir;
  store::Database db(store::db_open(dir.path() + "/zolt.db").value());
  const std::optional<std::string> task = std::string("om1-t1");
  // Three equal reports in a row leave a single row.
  for (int pass = 0; pass < 3; ++pass) {
    record_event_unless_repeated(db, "om1", task, "error", std::string("git is missing"));
  }
  record_event_unless_repeated(db, "om1", std::nullopt, "error", std::string("git is missing"));  // other task
  record_event_unless_repeated(db, "om2", task, "error", std::string("git is missing"));          // other mission
  // Equal to the first entry, but the entry without a task now lies between them in om1, so it is
  // written again.
  record_event_unless_repeated(db, "om1", task, "error", std::string("git is missing"));
  record_event_unless_repeated(db, "om1", task, "error", std::string("disk full"));
  auto connection = db.lock();
  std::string kinds;
  const auto events = kestravo_events_recent(*connection, "om1", 10).value();
  for (const auto& event : events) {
    kinds += (event.taskId ? *event.taskId : "-") + ":" + event.detail.value_or("") + " ";
  }
  // Newest first, with a dash for an entry without a task: four rows remain of the six calls for
  // om1.
  EXPECT_EQ(kinds, "om1-t1:disk full om1-t1:git is missing -:git is missing om1-t1:git is missing ");
  EXPECT_EQ(kestravo_events_recent(*connection, "om2", 10)->size(), 1u);
}

}  // namespace
}  // namespace zolt::kestravo
