/*
 * Decides from a few time stamps and flags whether a terminal's output may be held back, and lets
 * a sleeping reader be woken early. Watch and show events store clock ticks in relaxed atomics,
 * `view` turns them into ages and flags, and `may_hold_output` judges those alone. The mutex
 * guards only the wake count that `wait_tick` sleeps on.
 */
#include "terminals/output_pace.h"

#include <cstdlib>
#include <string_view>

namespace zolt::terminals {

namespace {

PaceClock::rep ticks_of(PaceClock::time_point at) { return at.time_since_epoch().count(); }
PaceClock::time_point time_of(PaceClock::rep ticks) { return PaceClock::time_point(PaceClock::duration(ticks)); }

}  // namespace

void InputElsewhere::note(bool typing, PaceClock::time_point now) {
  // The signal expires by itself unless repeated; a stored 0 ends it at once, since no later tick
  // count is below it.
  m_until.store(typing ? ticks_of(now + kInputElsewhereFresh) : 0, std::memory_order_relaxed);
}

bool InputElsewhere::active(PaceClock::time_point now) const {
  return ticks_of(now) < m_until.load(std::memory_order_relaxed);
}

bool output_hold_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("ZOLT_TERMINAL_PACE");
    return !value || std::string_view(value) != "full";
  }();
  return enabled;
}

bool may_hold_output(const PaceView& view) {
  if (view.watched_live || view.unwatched_for < kUnwatchedGrace) return false;
  return !view.shown || view.input_elsewhere;
}

OutputPace::OutputPace(bool watched_live, std::shared_ptr<const InputElsewhere> input)
    : m_input(std::move(input)), m_watched_live(watched_live), m_unwatched_since(ticks_of(PaceClock::now())) {}

void OutputPace::set_watched_live(bool watched, PaceClock::time_point now) {
  const bool was = m_watched_live.exchange(watched, std::memory_order_relaxed);
  // Only the change from watched to unwatched stamps the time, so a repeated false does not
  // restart the grace.
  if (was && !watched) m_unwatched_since.store(ticks_of(now), std::memory_order_relaxed);
  if (watched) {
    std::lock_guard lock(m_mutex);
    m_wakes += 1;
    m_woken.notify_all();
  }
}

void OutputPace::note_shown(PaceClock::time_point now) {
  m_shown_at.store(ticks_of(now), std::memory_order_relaxed);
  // A held terminal shown while nobody types elsewhere is read at the full rate again at once.
  if (held() && !(m_input && m_input->active(now))) {
    std::lock_guard lock(m_mutex);
    m_wakes += 1;
    m_woken.notify_all();
  }
}

PaceView OutputPace::view(PaceClock::time_point now) const {
  PaceView view;
  view.watched_live = m_watched_live.load(std::memory_order_relaxed);
  view.unwatched_for = now - time_of(m_unwatched_since.load(std::memory_order_relaxed));
  const auto shown_at = m_shown_at.load(std::memory_order_relaxed);
  // Zero stands for never shown, so it is tested before any age is computed.
  view.shown = shown_at != 0 && now - time_of(shown_at) < kShownFresh;
  view.input_elsewhere = m_input && m_input->active(now);
  return view;
}

void OutputPace::wait_tick(PaceClock::time_point until) {
  std::unique_lock lock(m_mutex);
  const std::uint64_t wakes = m_wakes;
  // Comparing counts sends a spurious wake-up back to sleep, while a real one has raised the count
  // under the mutex.
  m_woken.wait_until(lock, until, [&] { return m_wakes != wakes; });
}

}  // namespace zolt::terminals
