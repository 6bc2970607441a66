// Acting on an existing terminal: typing, resizing, killing, removing, and the clean-up after a kill.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "terminals/process_tree.h"
#include "terminals/terminal_table.h"

namespace zolt::terminals {

// Writes one audit row (action, target, detail); never fails the operation that asks for it.
using TerminalAudit = std::function<void(std::string_view action, std::string_view target, std::string_view detail)>;

// Queues `bytes` for the terminal's writer and records the input time, never waiting on the pty;
// Terminal "terminal {} is not running" once its child has ended or it was killed, Terminal "the
// terminal is not reading its input" when its queue is full, Io when an earlier write failed.
Result<void> terminal_write_bytes(TerminalTable& table, std::uint32_t id, std::string_view bytes);

// Resizes the pty (the child sees SIGWINCH), the record and the screen; sizes below 2 become 2.
Result<void> terminal_resize(TerminalTable& table, std::uint32_t id, std::uint16_t cols, std::uint16_t rows);

// Ends a running terminal's child (SIGHUP, then SIGKILL) and starts the survivor sweep; the terminal
// stays in the table.
Result<void> terminal_kill(const std::shared_ptr<TerminalTable>& table, std::uint32_t id, const TerminalAudit& audit);

// Takes the terminal out of the table, ends its child, kills its group after the delay and sweeps.
// An unknown id is no error.
Result<void> terminal_remove(const std::shared_ptr<TerminalTable>& table, std::uint32_t id,
                             const TerminalAudit& audit);

// After the delay: kills the group if the entry is still there and armed, then every snapshot process
// that still runs with its start time, and writes "terminal.kill.survivors" when it killed any.
void terminal_survivor_sweep(const std::shared_ptr<TerminalTable>& table, std::uint32_t id, std::string target,
                             std::vector<ProcessStamp> snapshot, TerminalAudit audit);

// At exit, holding the table's lock: ends every terminal's child through its handle and sends SIGKILL
// to each known process group. Terminals stay in the table; errors are ignored.
void terminals_kill_all(TerminalTable& table);

// After the delay, sends SIGKILL to the process group.
void delayed_group_kill(pid_t group, int delay_ms);

}  // namespace zolt::terminals
