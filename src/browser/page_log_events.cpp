/*
 * Sends page log records to the interface as preview events, either one at a time or, from a
 * background thread, whatever the store reports as dropped in each period.
 */
#include "browser/page_log_events.h"

#include <atomic>
#include <thread>

#include "base/thread.h"
#include "platform/events.h"

namespace zolt::browser {

void emit_preview_event(const PreviewEventRecord& record) {
  platform::emit_event("preview-event", preview_event_payload(record));
}

void report_dropped_records_once(PageLogStore& store) {
  for (const auto& record : store.take_dropped()) emit_preview_event(record);
}

Result<void> start_dropped_reporter(std::shared_ptr<PageLogStore> store, std::chrono::milliseconds period) {
  static std::atomic<bool> started{false};
  // The exchange lets just one caller through, even when several arrive together. Later calls
  // succeed without effect, and their store and period are ignored.
  if (started.exchange(true)) return {};
  auto result = base::start_thread("browser-dropped", [store = std::move(store), period] {
    for (;;) {
      std::this_thread::sleep_for(period);
      report_dropped_records_once(*store);
    }
  });
  // Clears the mark so that a later call can try again.
  if (!result) started = false;
  return result;
}

}  // namespace zolt::browser
