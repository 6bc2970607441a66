// The composer driver: the "zolt-composer" thread that, every 300 ms, types each bound pane's next
// queued message into its agent's terminal when the agent can take it, and otherwise notes why it waits.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "composer/typing.h"
#include "core/app_state.h"

namespace zolt::composer {

// The driver's waits; parameters so that tests need not wait the shipped times.
struct DriverTimings {
  int pass_ms = 300;
  std::int64_t user_quiet_ms = 2000;   // no input to the terminal for this long
  std::int64_t agent_quiet_ms = 1500;  // no own output of the terminal for this long
  std::int64_t retry_pause_ms = 3000;  // after a failed attempt, counted from its claim
  PasteTimings paste;
};

// A failure before anything was typed gives the message up once it has been claimed this often.
inline constexpr std::uint32_t kMaxAttempts = 3;

// The composer step of one pass: handles every bound target once and answers the targets whose
// message was claimed, in the order handled.
std::vector<std::string> composer_step(AppState& state, const DriverTimings& timings = {});

// The planner's step, run at the end of each pass; answers the missions that changed. The planner lives
// above this library, so the set-up hands its step in.
using PlannerStep = std::function<std::vector<std::string>(AppState&)>;

// One whole pass: the composer step, a "composer-changed" event per claimed target, the BRINDAXEL step,
// then the planner's step with a "kestravo-changed" event per changed mission.
void composer_driver_pass(AppState& state, const DriverTimings& timings = {}, const PlannerStep& planner = {});

// Starts the thread; it takes AppState from the framework's state store at each pass and runs until the
// process ends.
Result<void> start_composer_driver(DriverTimings timings = {}, PlannerStep planner = {});

}  // namespace zolt::composer
