/*
 * Sends the bare id as the event's JSON payload, not an object.
 */
#include "terminals/screen_notice.h"

#include "platform/events.h"

namespace zolt::terminals {

void send_screen_notice(std::uint32_t id) { platform::emit_event("terminal-screen", Json(id)); }

}  // namespace zolt::terminals
