#include "terminals/terminal_event.h"

#include "base/json_text.h"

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

void append_data_event_json(std::string& out, std::string_view data) {
  out += R"({"event":"data","data":)";
  // Chunks are valid UTF-8; anything else goes through the document's writer and its replacement.
  if (!base::append_json_string_if_valid(out, data)) {
    out += Json(std::string(data)).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  out += '}';
}

TerminalEventSink channel_sink(platform::Channel channel) {
  return [channel = std::move(channel)](TerminalEvent event) {
    // Output the page is too far behind to take can go: attaching again replays the screen. The
    // replay and the exit are what such a page rebuilds from, so they always arrive.
    if (event.kind == TerminalEvent::Kind::Data) {
      // Written straight into the page's queue; a sink that keeps documents gets the document.
      const platform::WrittenMessage message{[&event](std::string& out) { append_data_event_json(out, event.data); },
                                             [&event] { return terminal_event_json(std::move(event)); }};
      channel.send_written(message, true);
    } else {
      channel.send(terminal_event_json(std::move(event)));
    }
  };
}

void send_terminal_event(const TerminalEventSink& sink, TerminalEvent event) {
  if (sink) sink(std::move(event));
}

}  // namespace zolt::terminals
