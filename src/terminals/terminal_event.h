// TerminalEvent and TerminalEventSink: the messages a terminal sends on an interface channel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// {"event":"data","data":...}, {"event":"replay","data":...} or {"event":"exit","code":...}. Takes
// the event by value: its text moves into the document instead of being copied (a batch is 64 KiB).
Json terminal_event_json(TerminalEvent event);

// Appends {"event":"data","data":...} for `data` as JSON text, byte for byte as the document that
// terminal_event_json makes is written out.
void append_data_event_json(std::string& out, std::string_view data);

// Sends one event somewhere; a failed send is the sink's own business and is ignored. The event is
// the sink's to keep: a sink that writes it out moves its text rather than copying it.
using TerminalEventSink = std::function<void(TerminalEvent)>;

// A sink that sends each event on one interface channel.
TerminalEventSink channel_sink(platform::Channel channel);

// Delivers an event through a sink, ignoring failures.
void send_terminal_event(const TerminalEventSink& sink, TerminalEvent event);

}  // namespace zolt::terminals
