/*
 * Carries closures to the GLib main loop and, where asked, blocks the caller until they have run.
 * Each posted closure is boxed on the heap, run once and freed by the source's destroy callback.
 * mark_main_thread must come first: until then no thread counts as the main one, and a waiting
 * call made there would block the very loop it waits for.
 */
#include "platform/main_thread.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zolt::platform {

namespace {

std::atomic<std::thread::id> g_main_thread{};

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main_thread(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, boxed, delete_posted);
}

void post_to_main_thread_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (delay.count() <= 0) {
    post_to_main_thread(std::move(fn));
    return;
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_posted, boxed, delete_posted);
}

bool run_on_main_thread(std::function<void()> fn, std::optional<std::chrono::milliseconds> deadline) {
  if (is_main_thread()) {
    fn();
    return true;
  }
  struct Wait {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
  };
  // Shared with the closure, because after a missed deadline this frame is gone while the closure
  // may still run.
  auto wait = std::make_shared<Wait>();
  post_to_main_thread([wait, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(wait->mutex);
    wait->done = true;
    wait->done_changed.notify_all();
  });
  std::unique_lock lock(wait->mutex);
  if (!deadline) {
    // The predicate covers a closure that finished before the wait began, whose notification
    // nobody heard.
    wait->done_changed.wait(lock, [&] { return wait->done; });
    return true;
  }
  return wait->done_changed.wait_for(lock, *deadline, [&] { return wait->done; });
}

}  // namespace zolt::platform
