// The chat view's channel: the listener a session gets for it, and the forwarder that sends the
// session's events there as JSON arrays.
#pragma once

#include <vector>

#include "agent_streams/chat_event.h"
#include "agent_streams/session_launch.h"
#include "base/json.h"
#include "platform/channel.h"

namespace zolt::chat {

// One batch as the page gets it: an array of event objects, oldest first.
Json chat_batch_json(const std::vector<agent_streams::ChatEvent>& events);
// The same, taking the messages' data out of `events` instead of copying it (the forwarder's batches).
Json chat_batch_json(std::vector<agent_streams::ChatEvent>&& events);

// Starts the forwarder thread ("zolt-chat-out") for `channel` and answers the listener to install in a
// session. The thread ends once the listener is gone and what it queued has been sent.
agent_streams::ChatListener start_chat_forwarder(platform::Channel channel);

}  // namespace zolt::chat
