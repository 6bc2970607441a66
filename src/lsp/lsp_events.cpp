/*
 * Turns session events into JSON, with fields chosen by kind: text for messages and logs, a code
 * for exits.
 */
#include "lsp/lsp_events.h"

namespace zolt::lsp {

Json lsp_event_value(const LspEvent& event) {
  Json out = Json::object();
  switch (event.kind) {
    case LspEvent::Kind::Message:
      out["event"] = "message";
      // Stays a string even when the text is itself JSON.
      out["data"] = event.data;
      break;
    case LspEvent::Kind::Log:
      out["event"] = "log";
      out["data"] = event.data;
      break;
    case LspEvent::Kind::Exit:
      out["event"] = "exit";
      out["code"] = optional_json(event.code);
      break;
  }
  return out;
}

std::string lsp_event_json(const LspEvent& event) {
  return lsp_event_value(event).dump();
}

}  // namespace zolt::lsp
