// How fast a terminal's output is read. A terminal that floods while nobody watches its output live is
// read at a bounded rate: the pty's own flow control then holds the flooding program (it waits on its
// writes, as on a slow terminal) and with it the kernel's tty work for it, so twenty floods nobody
// reads leave the processors to the window. Nothing is lost: the program writes everything, only
// later. Output that someone watches is read at the full rate, and so is every terminal the moment it
// is watched again or its program stops flooding.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zolt::terminals {

using PaceClock = std::chrono::steady_clock;

// The held rate: at most this much per tick (320 KiB/s), more than a pane drawn a few times a second
// shows, and a fraction of what a flood costs the kernel and the pipeline at the full rate.
inline constexpr std::size_t kHeldBytesPerTick = 16 * 1024;
inline constexpr auto kHeldTick = std::chrono::milliseconds(50);
// A terminal unwatched for less than this is not held: a pane that catches up on a flood detaches for
// 150-850 ms before it attaches again with a replay.
inline constexpr auto kUnwatchedGrace = std::chrono::seconds(1);
// A light screen asked for within this long counts as shown (the page asks every shown one every
// 150 ms while nobody types, and says so while somebody does).
inline constexpr auto kShownFresh = std::chrono::seconds(1);
// How long the page's word that the user types elsewhere holds (its light poll repeats it every
// 300 ms while the typing lasts).
inline constexpr auto kInputElsewhereFresh = std::chrono::seconds(1);

// What the page says for all its terminals at once: the user is typing (or clicking, scrolling) in
// something that is not a terminal's emulator. Shared by the terminals of one table.
class InputElsewhere {
 public:
  void note(bool typing, PaceClock::time_point now);
  bool active(PaceClock::time_point now) const;

 private:
  std::atomic<PaceClock::rep> m_until{0};
};

// What the rule looks at for one terminal.
struct PaceView {
  bool watched_live = false;             // a page's channel (its emulator) or an observer takes the output
  PaceClock::duration unwatched_for{};   // since the last watcher went
  bool shown = false;                    // a light screen of it was asked for lately
  bool input_elsewhere = false;          // the user works in something else on the page
};

// Whether the output of a terminal that floods may be held to the held rate: nobody takes it live
// (for longer than the grace), and either no pane shows it or the one that shows it is a light screen
// while the user works elsewhere. A live emulator pane is read at the full rate: the page paces its
// own drawing, and a pane that falls behind goes light and comes under this rule.
bool may_hold_output(const PaceView& view);

// False when the program was started with ZOLT_TERMINAL_PACE=full: every terminal is read at the full
// rate, as before the held rate (benches compare the two in one build).
bool output_hold_enabled();

// One terminal's pace: told by attach, detach and the light-screen poll what watches it, judged by
// the forwarder whether it floods, and read by the reader, which holds its reading.
class OutputPace {
 public:
  explicit OutputPace(bool watched_live = false, std::shared_ptr<const InputElsewhere> input = nullptr);

  void set_input_signal(std::shared_ptr<const InputElsewhere> input) { m_input = std::move(input); }
  void set_watched_live(bool watched, PaceClock::time_point now = PaceClock::now());
  void note_shown(PaceClock::time_point now = PaceClock::now());
  // The forwarder's judgement of a lasting flood (FloodPriority); a hold starts only during one.
  void set_flooding(bool flooding) { m_flooding.store(flooding, std::memory_order_relaxed); }
  bool flooding() const { return m_flooding.load(std::memory_order_relaxed); }

  PaceView view(PaceClock::time_point now) const;
  bool may_hold(PaceClock::time_point now) const { return may_hold_output(view(now)); }

  // The reader's: sleeps until `until`, or sooner once the terminal is watched live or shown again.
  void wait_tick(PaceClock::time_point until);
  // Whether the reader holds the terminal now (tests and benches look).
  void set_held(bool held) { m_held.store(held, std::memory_order_relaxed); }
  bool held() const { return m_held.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<const InputElsewhere> m_input;
  std::atomic<bool> m_watched_live;
  std::atomic<PaceClock::rep> m_unwatched_since{0};
  std::atomic<PaceClock::rep> m_shown_at{0};
  std::atomic<bool> m_flooding{false};
  std::atomic<bool> m_held{false};
  std::mutex m_mutex;
  std::condition_variable m_woken;
  std::uint64_t m_wakes = 0;  // under m_mutex
};

}  // namespace zolt::terminals
