// Shared by the benchmarks that drive the back end without a window: one command through the
// dispatcher, as the bridge would send it, waited for; channel messages are dropped.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "base/json.h"
#include "commands/commands.h"
#include "core/dispatcher.h"
#include "platform/channel.h"
#include "platform/runtime.h"
#include "platform/state_store.h"

namespace zolt::bench {

class DiscardingSink : public platform::ChannelSink {
 public:
  bool send(std::uint64_t, Json) override { return true; }
};

struct Answer {
  bool ok = false;
  Json value;
};

inline Answer call(const core::CommandTable& table, const core::CommandContext& context, const std::string& command,
                   Json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  platform::Invoke invoke;
  invoke.message.command = command;
  invoke.message.payload = std::move(args);
  invoke.message.channels = std::make_shared<DiscardingSink>();
  invoke.responder = platform::Responder([promise](bool ok, Json value) { promise->set_value({ok, std::move(value)}); });
  if (!core::dispatch_command(std::move(invoke), table, context)) return {false, Json("no such command")};
  return future.get();
}

// The back end of one data folder, as the program builds it, with its command table.
struct HeadlessBackEnd {
  std::shared_ptr<AppState> state;
  platform::StateStore states;
  platform::Runtime runtime{"zolt-bench"};
  core::CommandTable table = commands::build_command_table();
  core::CommandContext context{states, runtime};

  // Nothing when the data folder cannot be opened.
  static std::unique_ptr<HeadlessBackEnd> open(const std::string& data_dir) {
    auto built = commands::build_headless_state(data_dir);
    if (!built) return nullptr;
    auto back_end = std::make_unique<HeadlessBackEnd>();
    back_end->state = *built;
    back_end->states.manage(back_end->state);
    return back_end;
  }

  Answer call(const std::string& command, Json args) { return bench::call(table, context, command, std::move(args)); }
};

}  // namespace zolt::bench
