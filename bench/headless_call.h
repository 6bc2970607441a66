// Shared by the benchmarks that drive the back end without a window: one command through the
// dispatcher, as the bridge would send it, waited for; channel messages are dropped.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "base/json.h"
#include "core/dispatcher.h"
#include "platform/channel.h"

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

}  // namespace zolt::bench
