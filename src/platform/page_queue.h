// What the bridge delivers to the page besides answers: broadcast events and channel messages,
// kept in order and held until the page says it is ready. Large messages are left for the page
// to fetch instead of being put into a script.
//
// Delivery is paced by the page: batches within a byte and item budget, at most two out at once,
// the next only once the page has run one. The second waits in the page's own queue, so the page
// takes it the moment it has run the first instead of after a round trip to this side (30-50 ms
// when the page is busy drawing). A busy page therefore leaves the backlog here, where it is
// bounded, instead of in a pile of scripts on their way to it. Messages sent as
// droppable (a terminal's output, which the back end can replay) are the only ones ever let go.
//
// Past those two, a few small batches of messages that are never dropped may still go: a batch's
// content is fixed when it is handed over, so two sent while the page was busy (a language
// server's log lines, say) would otherwise hold up what came after them (its diagnostics) until the
// page had run one and a third had made the round trip, 70-120 ms behind a page drawing a big file.
// Such a batch waits a few milliseconds before it goes, so that lines trickling in one by one share
// it instead of each taking one of the few places.
#pragma once

#include <chrono>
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

struct PageQueueLimits {
  // A channel message longer than this (as JSON) is left for the page to fetch.
  std::size_t inline_limit = 256 * 1024;
  // One script call carries at most this many bytes of items (but always at least one item) and at
  // most this many items: the page parses and runs each call as one task, and a keystroke that
  // comes meanwhile waits for it to finish.
  std::size_t batch_bytes = 128 * 1024;
  std::size_t batch_items = 128;
  // Droppable messages of one channel waiting here beyond this many bytes are all let go and the
  // page is told so once, in their place; later droppable messages of that channel are let go too.
  std::size_t channel_backlog = 2 * 1024 * 1024;
  // Batches handed to the page and not yet run.
  std::size_t batches_out = 2;
  // Beyond `batches_out`, batches of only messages that are never dropped, each within
  // `small_batch_bytes`, may go until this many are out in all. A droppable message keeps its
  // place: everything behind it waits with it.
  std::size_t batches_out_small = 8;
  std::size_t small_batch_bytes = 64 * 1024;
  std::chrono::milliseconds small_batch_delay{4};
};

class PageQueue : public std::enable_shared_from_this<PageQueue> {
 public:
  // Runs the function on the posting thread, at once or after the delay.
  using Post = std::function<void(std::chrono::milliseconds delay, std::function<void()>)>;
  // Receives one batch, the JSON text of an array of items in order, on the posting thread, and
  // calls `ran` (on that thread) once the page has run it or failed to.
  using Deliver = std::function<void(const std::string& batch, std::function<void()> ran)>;

  PageQueue(Post post, Deliver deliver, PageQueueLimits limits = {});

  // Any thread.
  void push_event(std::string_view name, const Json& payload);
  // False when the channel belongs to a page that has since gone away.
  bool push_channel(std::uint64_t generation, std::uint64_t channel_id, const Json& message, bool droppable = false);
  // The same for a message that writes its own JSON text (appended to the string it is given): it is
  // written straight into its item.
  bool push_channel_written(std::uint64_t generation, std::uint64_t channel_id,
                            const std::function<void(std::string&)>& write, bool droppable = false);

  // A new page started loading: delivery stops until it is ready; its predecessor's channel
  // messages and stored large messages are dropped. Answers the new page's generation.
  std::uint64_t page_started();
  void page_ready();
  std::uint64_t generation() const;

  // The page has let go of one of its channels: whatever still waits for it here would only be thrown
  // away there, so it goes now instead of holding up the messages behind it.
  void close_channel(std::uint64_t channel_id);

  // Hands out (once) a large message left for the page to fetch.
  std::optional<std::string> take_stored(std::uint64_t fetch_id);

  // A sink for one call's channels, tied to the page that made the call.
  std::shared_ptr<ChannelSink> sink_for_current_page();

 private:
  struct Item {
    std::uint64_t generation;  // 0 for events, which outlive a page change
    // The item's JSON text after one byte of room: a batch of this item alone is made in place (the
    // room takes the opening bracket) instead of being copied into a batch of its own.
    std::string json;
    std::uint64_t channel_id = 0;
    bool droppable = false;
    std::uint64_t fetch_id = 0;  // of the stored message, when it was left to fetch
    std::size_t size = 0;        // of the message, as counted against its channel's backlog
  };
  struct Backlog {
    std::size_t bytes = 0;
    bool overflowed = false;
  };
  void push(Item item);
  // Whether the usual batches are all out, so only a small batch of kept messages may go.
  bool small_lane_locked() const;
  // Whether another batch may go to the page now.
  bool room_locked() const;
  void schedule_locked();
  void flush();
  void ran(std::uint64_t page_epoch);

  Post m_post;
  Deliver m_deliver;
  PageQueueLimits m_limits;
  mutable std::mutex m_mutex;
  std::vector<Item> m_items;
  // Where the next batch starts in m_items (taken items are erased in bulk, not one by one).
  std::size_t m_head = 0;
  std::map<std::uint64_t, Backlog> m_backlogs;  // droppable bytes waiting, by channel
  std::map<std::uint64_t, std::string> m_stored;
  std::uint64_t m_next_fetch_id = 1;
  std::uint64_t m_generation = 1;
  // Changes with each page start: the page's answer to an earlier page's batch is ignored.
  std::uint64_t m_page_epoch = 0;
  bool m_ready = false;
  bool m_flush_posted = false;
  std::size_t m_in_flight = 0;
};

}  // namespace zolt::platform
