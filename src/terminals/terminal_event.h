// TerminalEvent and TerminalEventSink: the messages a terminal sends on an interface channel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "platform/channel.h"

namespace zolt::terminals {

struct TerminalEvent {
  enum class Kind { Data, Replay, Exit };
  Kind kind = Kind::Data;
  std::string data;                   // data and replay
  std::optional<std::uint32_t> code;  // exit

  static TerminalEvent make_data(std::string text) { return {Kind::Data, std::move(text), std::nullopt}; }
  static TerminalEvent make_replay(std::string text) { return {Kind::Replay, std::move(text), std::nullopt}; }
  static TerminalEvent make_exit(std::optional<std::uint32_t> code) { return {Kind::Exit, {}, code}; }
};

// {"event":"data","data":...}, {"event":"replay","data":...} or {"event":"exit","code":...}.
Json terminal_event_json(const TerminalEvent& event);

// Sends one event somewhere; a failed send is the sink's own business and is ignored.
using TerminalEventSink = std::function<void(const TerminalEvent&)>;

// A sink that sends each event on one interface channel.
TerminalEventSink channel_sink(platform::Channel channel);

// Delivers an event through a sink, ignoring failures.
void send_terminal_event(const TerminalEventSink& sink, const TerminalEvent& event);

}  // namespace zolt::terminals
