#include "platform/page_queue.h"

#include <fmt/format.h>

namespace zolt::platform {

namespace {

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

class PageChannelSink : public ChannelSink {
 public:
  PageChannelSink(std::weak_ptr<PageQueue> queue, std::uint64_t generation)
      : m_queue(std::move(queue)), m_generation(generation) {}
  bool send(std::uint64_t channel_id, Json message) override {
    auto queue = m_queue.lock();
    return queue && queue->push_channel(m_generation, channel_id, message);
  }

 private:
  std::weak_ptr<PageQueue> m_queue;
  std::uint64_t m_generation;
};

}  // namespace

PageQueue::PageQueue(Post post, Deliver deliver, std::size_t inline_limit)
    : m_post(std::move(post)), m_deliver(std::move(deliver)), m_inline_limit(inline_limit) {}

void PageQueue::push_event(std::string_view name, const Json& payload) {
  push({0, dump(Json{{"kind", "event"}, {"event", name}, {"payload", payload}})});
}

bool PageQueue::push_channel(std::uint64_t generation, std::uint64_t channel_id, const Json& message) {
  std::string text = dump(message);
  std::unique_lock lock(m_mutex);
  if (generation != m_generation) return false;
  Item item{generation, {}};
  if (text.size() > m_inline_limit) {
    const auto fetch_id = m_next_fetch_id++;
    m_stored.emplace(fetch_id, std::move(text));
    item.json = fmt::format(R"({{"kind":"channel","id":{},"fetch":{}}})", channel_id, fetch_id);
  } else {
    item.json = fmt::format(R"({{"kind":"channel","id":{},"message":{}}})", channel_id, text);
  }
  lock.unlock();
  push(std::move(item));
  return true;
}

void PageQueue::push(Item item) {
  std::lock_guard lock(m_mutex);
  m_items.push_back(std::move(item));
  if (!m_ready || m_flush_posted) return;
  m_flush_posted = true;
  m_post([self = shared_from_this()] { self->flush(); });
}

void PageQueue::flush() {
  std::vector<Item> items;
  {
    std::lock_guard lock(m_mutex);
    m_flush_posted = false;
    if (!m_ready) return;
    items.swap(m_items);
    // A channel message that raced with a page change belongs to a page that is gone.
    std::erase_if(items, [&](const Item& item) { return item.generation != 0 && item.generation != m_generation; });
  }
  if (items.empty()) return;
  std::string batch = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) batch += ',';
    batch += items[i].json;
  }
  batch += ']';
  m_deliver(batch);
}

std::uint64_t PageQueue::page_started() {
  std::lock_guard lock(m_mutex);
  m_ready = false;
  ++m_generation;
  std::erase_if(m_items, [](const Item& item) { return item.generation != 0; });
  m_stored.clear();
  return m_generation;
}

void PageQueue::page_ready() {
  {
    std::lock_guard lock(m_mutex);
    m_ready = true;
    if (m_items.empty() || m_flush_posted) return;
    m_flush_posted = true;
  }
  m_post([self = shared_from_this()] { self->flush(); });
}

std::uint64_t PageQueue::generation() const {
  std::lock_guard lock(m_mutex);
  return m_generation;
}

std::optional<std::string> PageQueue::take_stored(std::uint64_t fetch_id) {
  std::lock_guard lock(m_mutex);
  const auto found = m_stored.find(fetch_id);
  if (found == m_stored.end()) return std::nullopt;
  std::string text = std::move(found->second);
  m_stored.erase(found);
  return text;
}

std::shared_ptr<ChannelSink> PageQueue::sink_for_current_page() {
  return std::make_shared<PageChannelSink>(weak_from_this(), generation());
}

}  // namespace zolt::platform
