// BRINDAXEL rounds: the driver's step that sees an agent finish its awaited message and starts the
// verification, and the verification thread that records the result and passes the run, queues the
// next correction at the front of the pane's queue, or fails the run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "composer/brindaxel_runs.h"
#include "composer/verification.h"

namespace zolt {
struct AppState;
namespace store {
class Database;
}
}  // namespace zolt

namespace zolt::composer {

// What the idle test looks at; times in milliseconds since the epoch.
struct IdleInputs {
  std::uint64_t now_ms = 0;
  std::uint64_t sent_ms = 0;  // the awaited message's send time; 0 when it has none
  std::optional<std::uint64_t> last_input_ms;
  std::optional<std::uint64_t> last_own_output_ms;
};

// Whether an agent at its prompt is done with the awaited message: nobody typed lately, the agent has
// been quiet a while, and it either reacted to the message or has had long enough to.
bool agent_is_idle(const IdleInputs& inputs, const BrindoTimings& timings);

// Handed by the driver to a new verification thread.
struct VerificationJob {
  std::string target;
  std::string command;
  std::string folder;
  std::uint64_t timeoutSecs = 0;
  std::uint64_t serial = 0;  // the run's, so that a result never lands in a later run of the target
  std::shared_ptr<BrindoRuns> runs;
  std::shared_ptr<store::Database> db;
};

// The BRINDAXEL step of one composer driver pass, run after the delivery step. Moves working runs whose
// agent is done to verifying (starting one unnamed thread per verification once the registry is
// unlocked) or to failed. Answers the targets it moved; the driver emits "composer-changed" for each.
std::vector<std::string> brindaxel_step(AppState& state);

// The body of one verification thread: runs the command, then passes the run, queues a correction or
// fails it. A result that arrives after the run was cancelled or replaced is dropped.
void run_verification(VerificationJob job);

// The correction message after a failed verification; `round` is the new round number.
std::string brindaxel_correction(const BrindoConfig& config, std::uint32_t round, const Verification& result);

// The same with only the end of a long output quoted, naming the file that holds all of it (relative
// to the agent's folder) or, when it could not be written, saying the rest is left out.
std::string brindaxel_short_correction(const BrindoConfig& config, std::uint32_t round, const Verification& result,
                                       std::string_view end_of_output, const std::optional<std::string>& output_file);

// The end of a verification's output as quoted to the agent: its last 4096 bytes from a character
// start, without terminal escape sequences and control characters other than tab and line feed (so
// coloured output still makes a message that may be pasted), trailing white space removed.
std::string correction_output_tail(std::string_view output);

}  // namespace zolt::composer
