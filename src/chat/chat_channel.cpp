/*
 * Turns batches of chat events into JSON arrays, in order, and starts the forwarder that sends
 * them over a channel.
 */
#include "chat/chat_channel.h"

#include "agent_streams/records.h"
#include "chat/event_forwarder.h"

namespace zolt::chat {

Json chat_batch_json(const std::vector<agent_streams::ChatEvent>& events) {
  Json batch = Json::array();
  for (const auto& event : events) batch.push_back(agent_streams::chat_event_json(event));
  return batch;
}

// Leaves the message events without their data, so the caller must not use them afterwards.
Json chat_batch_json(std::vector<agent_streams::ChatEvent>&& events) {
  Json batch = Json::array();
  for (auto& event : events) {
    // A message's data is most of a batch; moving it saves a deep copy of every message.
    if (auto* message = std::get_if<agent_streams::ChatEvent::Message>(&event.value)) {
      // Builds the message object by hand, so it has to stay in step with what chat_event_json
      // gives for a message.
      Json object = Json::object();
      object["event"] = "message";
      object["data"] = std::move(message->data);
      batch.push_back(std::move(object));
    } else {
      batch.push_back(agent_streams::chat_event_json(event));
    }
  }
  return batch;
}

// The batch arrives as an lvalue, and only std::move picks the overload that avoids the copies.
agent_streams::ChatListener start_chat_forwarder(platform::Channel channel) {
  return start_event_forwarder<agent_streams::ChatEvent>(
      std::move(channel),
      [](std::vector<agent_streams::ChatEvent>& batch) { return chat_batch_json(std::move(batch)); });
}

}  // namespace zolt::chat
