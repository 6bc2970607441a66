#include "platform/page_queue.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json_text.h"

namespace zolt::platform {

namespace {

// Every item's text starts with one byte of room (see Item).
constexpr std::size_t kItemRoom = 1;

std::string item_text(std::string_view json) {
  std::string text(kItemRoom, ' ');
  text += json;
  return text;
}

class PageChannelSink : public ChannelSink {
 public:
  PageChannelSink(std::weak_ptr<PageQueue> queue, std::uint64_t generation)
      : m_queue(std::move(queue)), m_generation(generation) {}
  bool send(std::uint64_t channel_id, Json message) override {
    auto queue = m_queue.lock();
    return queue && queue->push_channel(m_generation, channel_id, message);
  }
  bool send_droppable(std::uint64_t channel_id, Json message) override {
    auto queue = m_queue.lock();
    return queue && queue->push_channel(m_generation, channel_id, message, true);
  }
  bool send_written(std::uint64_t channel_id, const WrittenMessage& message, bool droppable) override {
    auto queue = m_queue.lock();
    return queue && queue->push_channel_written(m_generation, channel_id, message.write, droppable);
  }

 private:
  std::weak_ptr<PageQueue> m_queue;
  std::uint64_t m_generation;
};

}  // namespace

PageQueue::PageQueue(Post post, Deliver deliver, PageQueueLimits limits)
    : m_post(std::move(post)), m_deliver(std::move(deliver)), m_limits(limits) {}

void PageQueue::push_event(std::string_view name, const Json& payload) {
  std::string text = item_text(R"({"kind":"event","event":)");
  base::append_json(text, Json(name));
  text += R"(,"payload":)";
  base::append_json(text, payload);
  text += '}';
  push({0, std::move(text)});
}

bool PageQueue::push_channel(std::uint64_t generation, std::uint64_t channel_id, const Json& message,
                             bool droppable) {
  return push_channel_written(generation, channel_id, [&](std::string& out) { base::append_json(out, message); },
                              droppable);
}

bool PageQueue::push_channel_written(std::uint64_t generation, std::uint64_t channel_id,
                                     const std::function<void(std::string&)>& write, bool droppable) {
  // The item is written in one go, its message straight after its head, on the sender's thread: a
  // terminal's output is 64 KiB a batch, and writing it out, then copying it into the item, cost
  // its forwarder half its time.
  std::string text = item_text(fmt::format(R"({{"kind":"channel","id":{},"message":)", channel_id));
  const std::size_t head = text.size();
  write(text);
  text += '}';
  const std::size_t size = text.size() - head - 1;
  // A message too large to go inline is kept alone, for the page to fetch.
  const bool left_to_fetch = size > m_limits.inline_limit;
  if (left_to_fetch) text = text.substr(head, size);
  std::lock_guard lock(m_mutex);
  if (generation != m_generation) return false;
  Item item{generation, {}, channel_id, droppable};
  if (droppable) {
    Backlog& backlog = m_backlogs[channel_id];
    // The page already knows this channel lost messages; it takes the whole state again elsewhere.
    if (backlog.overflowed) return true;
    if (backlog.bytes + size > m_limits.channel_backlog) {
      const auto waiting = m_items.begin() + static_cast<std::ptrdiff_t>(m_head);
      const auto kept = std::remove_if(waiting, m_items.end(), [&](const Item& queued) {
        if (!queued.droppable || queued.channel_id != channel_id) return false;
        if (queued.fetch_id) m_stored.erase(queued.fetch_id);
        return true;
      });
      m_items.erase(kept, m_items.end());
      backlog = {0, true};
      m_items.push_back({generation, item_text(fmt::format(R"({{"kind":"channel","id":{},"dropped":true}})", channel_id))});
      schedule_locked();
      return true;
    }
    backlog.bytes += size;
  }
  if (left_to_fetch) {
    item.fetch_id = m_next_fetch_id++;
    m_stored.emplace(item.fetch_id, std::move(text));
    item.json = item_text(fmt::format(R"({{"kind":"channel","id":{},"fetch":{}}})", channel_id, item.fetch_id));
  } else {
    item.json = std::move(text);
  }
  item.size = size;
  m_items.push_back(std::move(item));
  schedule_locked();
  return true;
}

void PageQueue::push(Item item) {
  std::lock_guard lock(m_mutex);
  m_items.push_back(std::move(item));
  schedule_locked();
}

bool PageQueue::small_lane_locked() const { return m_in_flight >= std::max<std::size_t>(1, m_limits.batches_out); }

bool PageQueue::room_locked() const {
  if (!small_lane_locked()) return true;
  if (m_in_flight >= m_limits.batches_out_small || m_head >= m_items.size()) return false;
  const Item& next = m_items[m_head];
  return !next.droppable && next.json.size() - kItemRoom + 2 <= m_limits.small_batch_bytes;
}

void PageQueue::schedule_locked() {
  if (!m_ready || !room_locked() || m_flush_posted || m_head >= m_items.size()) return;
  m_flush_posted = true;
  m_post(small_lane_locked() ? m_limits.small_batch_delay : std::chrono::milliseconds(0), [self = shared_from_this()] { self->flush(); });
}

void PageQueue::flush() {
  std::string batch;
  std::size_t count = 0;
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(m_mutex);
    m_flush_posted = false;
    if (!m_ready || !room_locked()) return;
    const bool small = small_lane_locked();
    const std::size_t byte_budget = small ? std::min(m_limits.batch_bytes, m_limits.small_batch_bytes) : m_limits.batch_bytes;
    // The batch's size as it is built: "[", the items with commas between them, "]".
    std::size_t batch_size = 1;
    // The first item taken stays in its place until a second one comes: alone, it is the batch.
    Item* first = nullptr;
    while (m_head < m_items.size() && count < m_limits.batch_items) {
      Item& item = m_items[m_head];
      if (small && item.droppable) break;
      const std::size_t json_size = item.json.size() - kItemRoom;
      // Room for the comma and the closing bracket; a batch beyond the usual ones never overruns.
      if ((count || small) && batch_size + json_size + 2 > byte_budget) break;
      ++m_head;
      if (item.droppable) {
        const auto found = m_backlogs.find(item.channel_id);
        if (found != m_backlogs.end()) {
          found->second.bytes -= std::min(found->second.bytes, item.size);
          if (found->second.bytes == 0 && !found->second.overflowed) m_backlogs.erase(found);
        }
      }
      // A channel message that raced with a page change belongs to a page that is gone.
      if (item.generation != 0 && item.generation != m_generation) continue;
      if (count == 1) {
        batch.assign(1, '[');
        batch.append(first->json, kItemRoom);
      }
      if (count++) {
        batch += ',';
        batch.append(item.json, kItemRoom);
      } else {
        first = &item;
      }
      batch_size += json_size + (count > 1 ? 1 : 0);
    }
    if (count == 1) {
      batch = std::move(first->json);
      batch[0] = '[';
    }
    if (m_head == m_items.size()) {
      m_items.clear();
      m_head = 0;
    } else if (m_head > 1024 && m_head * 2 > m_items.size()) {
      m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(m_head));
      m_head = 0;
    }
    if (count == 0) return;
    ++m_in_flight;
    epoch = m_page_epoch;
    // What is left may go out beside this batch; the flush that takes it runs after this one's call.
    schedule_locked();
  }
  batch += ']';
  m_deliver(batch, [weak = weak_from_this(), epoch] {
    if (auto self = weak.lock()) self->ran(epoch);
  });
}

void PageQueue::ran(std::uint64_t page_epoch) {
  std::lock_guard lock(m_mutex);
  // An answer for a page that has since been replaced changes nothing.
  if (page_epoch != m_page_epoch || m_in_flight == 0) return;
  --m_in_flight;
  schedule_locked();
}

std::uint64_t PageQueue::page_started() {
  std::lock_guard lock(m_mutex);
  m_ready = false;
  ++m_generation;
  m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(m_head));
  m_head = 0;
  std::erase_if(m_items, [](const Item& item) { return item.generation != 0; });
  m_backlogs.clear();
  m_stored.clear();
  // The old page's answer to a batch may never come; the new page starts with nothing in flight.
  m_in_flight = 0;
  ++m_page_epoch;
  return m_generation;
}

void PageQueue::page_ready() {
  std::lock_guard lock(m_mutex);
  m_ready = true;
  schedule_locked();
}

std::uint64_t PageQueue::generation() const {
  std::lock_guard lock(m_mutex);
  return m_generation;
}

void PageQueue::close_channel(std::uint64_t channel_id) {
  if (channel_id == 0) return;  // events and notices carry no channel
  std::lock_guard lock(m_mutex);
  const auto waiting = m_items.begin() + static_cast<std::ptrdiff_t>(m_head);
  const auto kept = std::remove_if(waiting, m_items.end(), [&](const Item& queued) {
    if (queued.generation != m_generation || queued.channel_id != channel_id) return false;
    if (queued.fetch_id) m_stored.erase(queued.fetch_id);
    return true;
  });
  m_items.erase(kept, m_items.end());
  m_backlogs.erase(channel_id);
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
