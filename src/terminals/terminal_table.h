// TerminalTable: every terminal of the run by id, with look-up and listing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "terminals/pty.h"
#include "terminals/terminal_session.h"

namespace zolt::terminals {

// One terminal in the table. Members are destroyed in reverse order: the session handle first, then the
// pty handles, and last the guard, which kills whatever is left of the process group when armed.
struct TerminalEntry {
  ProcessGroupGuard group;
  std::optional<PtyHandles> handles;
  std::shared_ptr<TerminalSession> session;
};

// Delays of the clean-up after a kill; parameters so that tests need not wait the shipped times.
struct TerminalTimings {
  int group_kill_delay_ms = 1500;  // delayed group kill and survivor sweep
  int exit_wait_ms = 5000;         // how long the end of output waits for the exit code
};

class TerminalTable {
 public:
  TerminalTable() = default;
  TerminalTable(const TerminalTable&) = delete;
  TerminalTable& operator=(const TerminalTable&) = delete;

  // Held only for short look-ups, inserts and removals; never while a session lock is taken.
  std::mutex lock;
  std::unordered_map<std::uint32_t, TerminalEntry> entries;
  TerminalTimings timings;
  // Input a terminal holds for a program that has not read it yet; a parameter so that tests need not
  // fill the shipped amount.
  std::size_t input_queue_bytes = kInputQueueBytes;
  // The page's word that the user works elsewhere (its light-screen poll carries it); every terminal's
  // pace reads it.
  std::shared_ptr<InputElsewhere> input_elsewhere = std::make_shared<InputElsewhere>();
};

// The session of terminal `id`, or Terminal "no terminal session {id}".
Result<std::shared_ptr<TerminalSession>> terminal_get(TerminalTable& table, std::uint32_t id);

// Every session handle, copied under the map lock.
std::vector<std::shared_ptr<TerminalSession>> terminal_handles(TerminalTable& table);

// The description of one terminal as the interface sees it.
TerminalInfo terminal_info(TerminalSession& session);

// Every terminal's description, by ascending id.
std::vector<TerminalInfo> terminal_infos(TerminalTable& table);

}  // namespace zolt::terminals
