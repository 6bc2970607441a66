// StreamWatch: the event callback of a planner or worker chat session. It turns the few stream events
// that matter to the planner (the conversation id, the end of a turn with its reply or error, the end of
// the session) into outcomes on the planner's queue, and never changes a mission or task itself.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "agent_streams/chat_event.h"
#include "kestravo/state.h"

namespace zolt::kestravo {

struct StreamWatch {
  StreamWatch(bool worker_session, std::string watched_id, std::uint64_t run_number,
              std::shared_ptr<OutcomeQueue> outcome_queue)
      : worker(worker_session), id(std::move(watched_id)), queue(std::move(outcome_queue)), run(run_number) {}

  // False for a mission's planner session (`id` is the mission id), true for a task's worker (the task id).
  const bool worker;
  const std::string id;
  const std::shared_ptr<OutcomeQueue> queue;
  // The text of the latest top-level assistant message of the current turn; emptied by every result.
  std::mutex lastTextLock;
  std::string lastText;
  // The session's run number: outcomes of a replaced or stopped session carry an old one and are dropped.
  const std::uint64_t run;
};

// Reads one event of the watched session, on the session's thread that recorded it. Anything it does
// not recognise, malformed shapes included, is ignored.
void watch_event(StreamWatch& watch, const agent_streams::ChatEvent& event);

}  // namespace zolt::kestravo
