// What the bridge delivers to the page besides answers: broadcast events and channel messages,
// kept in order and held until the page says it is ready. Large messages are left for the page
// to fetch instead of being put into a script.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/channel.h"

namespace zolt::platform {

class PageQueue : public std::enable_shared_from_this<PageQueue> {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // Receives one batch: the JSON text of an array of items, in order. Called on the posting thread.
  using Deliver = std::function<void(const std::string& batch)>;

  PageQueue(Post post, Deliver deliver, std::size_t inline_limit = 256 * 1024);

  // Any thread.
  void push_event(std::string_view name, const Json& payload);
  // False when the channel belongs to a page that has since gone away.
  bool push_channel(std::uint64_t generation, std::uint64_t channel_id, const Json& message);

  // A new page started loading: delivery stops until it is ready; its predecessor's channel
  // messages and stored large messages are dropped. Answers the new page's generation.
  std::uint64_t page_started();
  void page_ready();
  std::uint64_t generation() const;

  // Hands out (once) a large message left for the page to fetch.
  std::optional<std::string> take_stored(std::uint64_t fetch_id);

  // A sink for one call's channels, tied to the page that made the call.
  std::shared_ptr<ChannelSink> sink_for_current_page();

 private:
  struct Item {
    std::uint64_t generation;  // 0 for events, which outlive a page change
    std::string json;
  };
  void push(Item item);
  void flush();

  Post m_post;
  Deliver m_deliver;
  std::size_t m_inline_limit;
  mutable std::mutex m_mutex;
  std::vector<Item> m_items;
  std::map<std::uint64_t, std::string> m_stored;
  std::uint64_t m_next_fetch_id = 1;
  std::uint64_t m_generation = 1;
  bool m_ready = false;
  bool m_flush_posted = false;
};

}  // namespace zolt::platform
