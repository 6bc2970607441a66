/*
 * Stamps the pane and kind onto an event's fields and broadcasts it; fields that are not an object
 * are discarded.
 */
#include "browser/browser_events.h"

#include "platform/events.h"

namespace zolt::browser {

void emit_browser_event(const std::string& pane, std::string_view kind, Json fields) {
  if (!fields.is_object()) fields = Json::object();
  fields["pane"] = pane;
  fields["kind"] = std::string(kind);
  platform::emit_event("browser-event", fields);
}

}  // namespace zolt::browser
