#include "terminals/terminal_event.h"

namespace zolt::terminals {

Json terminal_event_json(TerminalEvent event) {
  Json out = Json::object();
  switch (event.kind) {
    case TerminalEvent::Kind::Data:
      out["event"] = "data";
      out["data"] = std::move(event.data);
      break;
    case TerminalEvent::Kind::Replay:
      out["event"] = "replay";
      out["data"] = std::move(event.data);
      break;
    case TerminalEvent::Kind::Exit:
      out["event"] = "exit";
      out["code"] = event.code ? Json(*event.code) : Json();
      break;
  }
  return out;
}

TerminalEventSink channel_sink(platform::Channel channel) {
  return [channel = std::move(channel)](TerminalEvent event) {
    // Output the page is too far behind to take can go: attaching again replays the screen. The
    // replay and the exit are what such a page rebuilds from, so they always arrive.
    if (event.kind == TerminalEvent::Kind::Data) {
      channel.send_droppable(terminal_event_json(std::move(event)));
    } else {
      channel.send(terminal_event_json(std::move(event)));
    }
  };
}

void send_terminal_event(const TerminalEventSink& sink, TerminalEvent event) {
  if (sink) sink(std::move(event));
}

}  // namespace zolt::terminals
