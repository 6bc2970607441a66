// Per-call channels: a command streams messages to the one page callback that asked for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace zolt::platform {

// A message that can be written out without being built as a document first: `write` appends its
// JSON text to a string, `document` makes the same message as a document. A sink calls one of them,
// once. A terminal's output is 64 KiB a batch: written straight into the page's queue it is copied
// once, as it is escaped.
struct WrittenMessage {
  std::function<void(std::string&)> write;
  std::function<Json()> document;
};

// Delivers a channel's messages in order; owned by the bridge (or a test).
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  // False once the page behind the channel is gone.
  virtual bool send(std::uint64_t channel_id, Json message) = 0;
  // Sends a message the receiver can do without, because it can get the same state another way: a
  // sink may let it go when the receiver falls far behind, and then says so on the channel once.
  virtual bool send_droppable(std::uint64_t channel_id, Json message) { return send(channel_id, std::move(message)); }
  // Sends a message a sink may write out as text itself; one that keeps documents takes the document.
  virtual bool send_written(std::uint64_t channel_id, const WrittenMessage& message, bool droppable) {
    return droppable ? send_droppable(channel_id, message.document()) : send(channel_id, message.document());
  }
};

class Channel {
 public:
  Channel() = default;
  Channel(std::uint64_t id, std::shared_ptr<ChannelSink> sink) : m_id(id), m_sink(std::move(sink)) {}

  std::uint64_t id() const { return m_id; }
  // Sends one message; false when nobody listens any more.
  bool send(Json message) const { return m_sink && m_sink->send(m_id, std::move(message)); }
  bool send_droppable(Json message) const { return m_sink && m_sink->send_droppable(m_id, std::move(message)); }
  bool send_written(const WrittenMessage& message, bool droppable) const {
    return m_sink && m_sink->send_written(m_id, message, droppable);
  }

  // The id inside the page's "__CHANNEL__:<id>" argument text.
  static std::optional<std::uint64_t> parse_id(std::string_view text);

 private:
  std::uint64_t m_id = 0;
  std::shared_ptr<ChannelSink> m_sink;
};

}  // namespace zolt::platform
