#include "chat/chat_channel.h"

#include "agent_streams/records.h"
#include "chat/event_forwarder.h"

namespace zolt::chat {

Json chat_batch_json(const std::vector<agent_streams::ChatEvent>& events) {
  Json batch = Json::array();
  for (const auto& event : events) batch.push_back(agent_streams::chat_event_json(event));
  return batch;
}

agent_streams::ChatListener start_chat_forwarder(platform::Channel channel) {
  return start_event_forwarder<agent_streams::ChatEvent>(std::move(channel), &chat_batch_json);
}

}  // namespace zolt::chat
