// BRINDAXEL runs: the work-and-verify mode of one pane. The run registry, a run's settings and public
// record, the work prompt, and the start, state and cancel operations behind the three commands.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "composer/verification.h"

namespace zolt {
struct AppState;
namespace store {
class Database;
}
}  // namespace zolt

namespace zolt::composer {

enum class BrindoFocus { General, Security, Performance };

// Ordered as the run moves: the first two are active, the last three final.
enum class BrindoPhase { Working, Verifying, Passed, Failed, Cancelled };

// "general", "security", "performance".
std::string_view brindo_focus_name(BrindoFocus focus);
// "working", "verifying", "passed", "failed", "cancelled".
std::string_view brindo_phase_name(BrindoPhase phase);
bool brindo_phase_active(BrindoPhase phase);

// The run's settings, given by the front end and kept unchanged for the run. The command is kept as
// received; every use trims it.
struct BrindoConfig {
  std::string command;
  std::uint32_t maxRounds = 0;
  std::uint64_t timeoutSecs = 0;
  BrindoFocus focus = BrindoFocus::General;

  // An object with the four keys (others ignored) or an array of the four values in order.
  static std::expected<BrindoConfig, std::string> from_json_value(const Json& value);
};

// {"command", "maxRounds", "timeoutSecs", "focus"} in this order.
Json brindo_config_to_json(const BrindoConfig& config);

// The public record of a run.
struct BrindoState {
  std::string target;
  std::uint32_t sessionId = 0;
  BrindoConfig config;
  std::string task;
  BrindoPhase phase = BrindoPhase::Working;
  std::uint32_t round = 0;
  std::uint64_t startedMs = 0;
  std::optional<std::uint64_t> endedMs;
  std::vector<Verification> verifications;
  std::optional<std::int64_t> awaiting;
  std::optional<std::string> note;
};

// {"target", "sessionId", "config", "task", "phase", "round", "startedMs", "endedMs", "verifications",
// "awaiting", "note"} in this order.
Json brindo_state_to_json(const BrindoState& state);

// One entry of the registry: the record, the folder its verifications run in, and the verification
// child while one runs (set and cleared by the verification thread, read by cancel).
struct BrindoRun {
  BrindoState state;
  std::string folder;
  std::optional<pid_t> verificationPid;
  // Tells this run from a later one on the same target, so a verification that outlives its run
  // never touches the next.
  std::uint64_t serial = 0;
};

// How long an agent must have been quiet before its work is verified; parameters so that tests need
// not wait the shipped times.
struct BrindoTimings {
  std::uint64_t no_input_ms = 2000;       // since the user last typed into the agent's terminal
  std::uint64_t quiet_output_ms = 3000;   // since the agent last printed on its own
  std::uint64_t unreacted_ms = 10000;     // since the message was sent, when the agent never reacted
  std::uint64_t reaction_margin_ms = 400; // own output this long after the send counts as a reaction
  // How long a verification's pipes are still read after its command ended (see ShellRunOptions).
  std::int64_t pipe_grace_ms = 2000;
};

// The run registry: at most one run per pane target. A final run stays until the next start on its
// target replaces it. Lock order: this lock, then the database connection. Shared by reference count
// with the verification threads.
struct BrindoRuns {
  std::mutex lock;
  std::map<std::string, BrindoRun, std::less<>> runs;
  BrindoTimings timings;
  std::uint64_t next_serial = 0;
};

// The application's registry, made on first use.
std::shared_ptr<BrindoRuns> brindo_runs_of(AppState& state);

// A copy of the target's record under the registry lock, or nothing.
std::optional<BrindoState> brindo_state_of(BrindoRuns& runs, std::string_view target);

// The message that hands the task to the agent.
std::string brindaxel_work_prompt(const BrindoConfig& config, std::string_view task);

// Starts a run in the pane: checks everything, queues the work prompt at the end of the pane's queue
// and records the run waiting for it. Nothing is left behind when it fails.
Result<BrindoState> brindaxel_start(AppState& state, const std::string& target, const std::string& text,
                                    const BrindoConfig& config);

// Ends an active run as cancelled: its pending work message is cancelled and a running verification is
// killed. A final run is left as it is; a pane without a run is NotFound.
Result<void> brindaxel_cancel(AppState& state, const std::string& target);

// A verification command runs the folder's own scripts and build files, which a downloaded folder
// controls, so it runs only in a folder the user has trusted: Conflict otherwise.
Result<void> require_verification_trust(store::Database& db, const std::string& folder);

// SIGKILL to the child's process group when it leads one, else to the child alone; never to a group
// of id 0 or 1, and nothing for a negative id.
void kill_verification_child(pid_t pid);

}  // namespace zolt::composer
