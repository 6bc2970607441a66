// The three threads of a terminal: the waiter (child exit), the reader (pty bytes to UTF-8 chunks) and
// the forwarder (batches to the screen, the history and the channels; then the end of the terminal).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/process.h"
#include "base/unique_fd.h"
#include "terminals/output_pace.h"
#include "terminals/pipeline_channels.h"
#include "terminals/terminal_table.h"

namespace zolt::terminals {

// Called once after the end of a terminal has been recorded, with its exit code when one is known.
using TerminalExitCallback = std::function<void(std::optional<std::uint32_t>)>;

// Waits for the child to exit without reaping it, passes the code on, releases the terminal's pty
// handles, and reaps the child only after the forwarder has recorded the end: until then the zombie
// keeps its process (and group) id from being reused.
void wait_terminal_exit(base::Process child, std::shared_ptr<ExitSlot> exit, std::weak_ptr<TerminalTable> table,
                        std::uint32_t id, std::shared_ptr<Latch> ended);

// Reads the master side in 16 KiB reads until end of file or an error. While `priority` says the
// terminal floods the reader runs at the background priority; once it no longer does, the reading goes
// on in a successor thread at the program's priority. While `pace` allows it (a lasting flood nobody
// watches live) the reading is held to the held rate (output_pace.h); without one it never is.
void read_terminal_output(base::UniqueFd reader, std::shared_ptr<ChunkQueue> chunks,
                          std::shared_ptr<OutputPriority> priority, std::shared_ptr<OutputPace> pace = nullptr);

struct ForwarderContext {
  std::shared_ptr<ChunkQueue> chunks;
  std::shared_ptr<ExitSlot> exit;
  std::shared_ptr<TerminalSession> session;
  std::optional<TerminalExitCallback> on_exit;
  std::weak_ptr<TerminalTable> table;
  std::uint32_t id = 0;
  std::shared_ptr<Latch> ended;
  int exit_wait_ms = 5000;
  std::shared_ptr<OutputPriority> priority = std::make_shared<OutputPriority>();
};

// Batches chunks (at most 8 ms or 64 KiB), keeps the output times, feeds the screen and the history,
// sends "data" events; at the end records the exit, kills what is left of the process group, sends
// "exit" and calls the exit callback.
// A terminal whose output fills whole batches floods: its forwarder and reader go to the background
// priority, so that flooding terminals never take the processor from the threads that carry keys.
// Everywhere else they keep the program's priority, so that an echo or a prompt is not made to wait
// behind the flooding programs and the kernel's work for them. A quarter of a second without a full
// batch ends the flood, and the forwarder goes on in a successor thread at the program's priority
// (a thread cannot raise its own).
void forward_terminal_output(ForwarderContext context);

}  // namespace zolt::terminals
