// A terminal whose program floods its output (more than a pane could ever show, for a second on end)
// gives way to the user's interactive work: its session's share of the processor is lowered while the
// flood lasts and given back once it calms down.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zolt::terminals {

// Output faster than this, for `kFloodEnterWindows` windows in a row, is a flood; slower for
// `kFloodLeaveWindows` windows in a row ends it. A window through which the terminal stayed behind its
// program (every batch taken in it was full: output waited) is one of flood too, whatever the rate the
// reading got through: on a busy machine the reading threads, at the background priority once a batch
// fills, may take less than the rate while the program would write far more.
inline constexpr std::size_t kFloodBytesPerSecond = 1024 * 1024;
inline constexpr auto kFloodWindow = std::chrono::milliseconds(250);
inline constexpr int kFloodEnterWindows = 4;
inline constexpr int kFloodLeaveWindows = 4;
// The session's scheduling weight while it floods: the lowest, like the threads that read it.
inline constexpr int kFloodSessionNice = 19;

// Each terminal's program leads a session of its own, and where the kernel groups the processor's
// time by session (autogroup) every session weighs as much as the whole window: twenty flooding
// shells took twenty shares against one for the page the user types into. The nice value of a
// session's group (/proc/PID/autogroup) weighs the group as a whole against the others; it is not
// the programs' own nice value (which they see and change unaltered), and it may be set back without
// privileges. Where the kernel has no autogroup, or does not apply it, nothing changes.
class FloodPriority {
 public:
  using Clock = std::chrono::steady_clock;

  // `leader` is the terminal's child, the leader of its session; `autogroup_file` stands in for
  // /proc/LEADER/autogroup in tests.
  explicit FloodPriority(std::optional<std::uint32_t> leader, std::optional<std::string> autogroup_file = std::nullopt);
  ~FloodPriority();
  FloodPriority(const FloodPriority&) = delete;
  FloodPriority& operator=(const FloodPriority&) = delete;

  // `bytes` of output arrived at `now` (0 for a check without output); `behind` says that they came as
  // a full batch: output waited for the terminal since the last call.
  void note(std::size_t bytes, Clock::time_point now, bool behind = false);
  // While the session is lowered, the latest time by which `note` must be called again even when no
  // output comes, so that a flood that stops is noticed.
  std::optional<Clock::time_point> next_check() const;
  bool flooding() const { return m_flooding; }
  bool lowered() const { return m_before.has_value(); }
  // Gives the session its weight back (also done when this goes).
  void restore();

 private:
  void close_window();
  void apply();

  std::string m_file;
  std::optional<Clock::time_point> m_window_start;
  std::size_t m_window_bytes = 0;
  bool m_window_behind = true;  // every call in the window so far was behind
  int m_flood_windows = 0;
  int m_calm_windows = 0;
  bool m_flooding = false;
  // The group's nice value before it was lowered; set while it is lowered.
  std::optional<int> m_before;
};

// The nice value an autogroup file shows ("/autogroup-12 nice 0"), or nothing.
std::optional<int> autogroup_nice(const std::string& text);

}  // namespace zolt::terminals
