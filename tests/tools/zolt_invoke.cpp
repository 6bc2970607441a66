// zolt-invoke: runs one command through the dispatcher exactly as the bridge would, without a window.
//
//   zolt-invoke --data-dir DIR [--workspace PATH] COMMAND 'JSON-ARGS'
//
// Prints the answer or the error value as JSON on one line and exits 0 for an answer, 1 for an
// error value, 2 for a usage or set-up failure. Events and channel messages go to standard error,
// one line each ("event NAME JSON", "channel ID JSON").
#include <cstdio>
#include <cstring>
#include <future>
#include <string>

#include "commands/commands.h"
#include "core/dispatcher.h"
#include "platform/events.h"

namespace {

using zolt::Json;

class PrintingChannels : public zolt::platform::ChannelSink {
 public:
  bool send(std::uint64_t id, Json message) override {
    std::fprintf(stderr, "channel %llu %s\n", static_cast<unsigned long long>(id), dump(message).c_str());
    return true;
  }
  static std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
};

struct Answer {
  bool ok = false;
  Json value;
};

// Runs one call and waits for its answer.
Answer call(const zolt::core::CommandTable& table, const zolt::core::CommandContext& context,
            const std::string& command, Json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  zolt::platform::Invoke invoke;
  invoke.message.command = command;
  invoke.message.payload = std::move(args);
  invoke.message.channels = std::make_shared<PrintingChannels>();
  invoke.responder = zolt::platform::Responder([promise](bool ok, Json value) {
    promise->set_value(Answer{ok, std::move(value)});
  });
  if (!zolt::core::dispatch_command(std::move(invoke), table, context)) {
    return Answer{false, Json("Command " + command + " not found")};
  }
  return future.get();
}

int usage() {
  std::fputs("usage: zolt-invoke --data-dir DIR [--workspace PATH] COMMAND 'JSON-ARGS'\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir, workspace, command, args_text = "{}";
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data-dir") == 0 && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (std::strcmp(argv[i], "--workspace") == 0 && i + 1 < argc) {
      workspace = argv[++i];
    } else if (positional == 0) {
      command = argv[i];
      ++positional;
    } else if (positional == 1) {
      args_text = argv[i];
      ++positional;
    } else {
      return usage();
    }
  }
  if (data_dir.empty() || command.empty()) return usage();
  Json args = Json::parse(args_text, nullptr, false);
  if (args.is_discarded()) {
    std::fprintf(stderr, "zolt-invoke: the arguments are not JSON: %s\n", args_text.c_str());
    return 2;
  }

  zolt::platform::set_event_emitter([](std::string_view name, const Json& payload) {
    std::fprintf(stderr, "event %.*s %s\n", static_cast<int>(name.size()), name.data(),
                 PrintingChannels::dump(payload).c_str());
  });
  auto state = zolt::commands::build_headless_state(data_dir);
  if (!state) {
    std::fprintf(stderr, "zolt-invoke: %s\n", zolt::app_error_message(state.error()).c_str());
    return 2;
  }
  zolt::platform::StateStore states;
  states.manage(*state);
  zolt::platform::Runtime runtime("zolt-invoke");
  const auto table = zolt::commands::build_command_table();
  const zolt::core::CommandContext context{states, runtime};

  if (!workspace.empty()) {
    const Answer opened = call(table, context, "workspace_open", Json{{"paths", Json::array({workspace})}});
    if (!opened.ok) {
      std::fprintf(stderr, "zolt-invoke: could not open the workspace: %s\n",
                   PrintingChannels::dump(opened.value).c_str());
      return 2;
    }
  }
  const Answer answer = call(table, context, command, std::move(args));
  std::printf("%s\n", PrintingChannels::dump(answer.value).c_str());
  std::fflush(stdout);
  runtime.wait_idle();
  return answer.ok ? 0 : 1;
}
