// A headless application state with the command table and a runtime, for tests that call commands
// through the dispatcher the way the bridge does and read what they answered and audited.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/app_state.h"
#include "core/command_table.h"
#include "core/dispatcher.h"
#include "platform/runtime.h"
#include "platform/state_store.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace zolt::test {

class CommandHarness {
 public:
  // Git runs with a clean configuration; the state's data folder is a fresh temporary folder.
  CommandHarness();

  // Makes the roots (made canonical) the open workspace.
  void open_workspace(std::vector<std::string> roots);
  // One call and its answer; waits until the runtime is idle again.
  CallAnswer call(const std::string& name, Json args = Json::object(),
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The answer of a call that must succeed.
  Json ok(const std::string& name, Json args = Json::object());
  // The error message of a call that must fail with `kind`.
  std::string fails(const std::string& name, Json args, const std::string& kind);
  // The audit rows written so far, oldest first, each as "action|target|detail" ("-" for null).
  std::vector<std::string> audit_rows();
  // The same once at least `count` rows are there (or once the wait gives up), for rows written in the
  // background after a call has answered.
  std::vector<std::string> audit_rows_once(std::size_t count);

  TempDir data;
  // Every channel argument of a call (`onEvent`) records its messages here, keyed by the channel id.
  std::shared_ptr<RecordingChannels> channels = std::make_shared<RecordingChannels>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  core::CommandTable table;
  platform::StateStore states;
  platform::Runtime runtime{"zolt-test"};
  core::CommandContext context{states, runtime};
};

}  // namespace zolt::test
