#include "terminals/flood_priority.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "base/atomic_file.h"

namespace zolt::terminals {

namespace {

constexpr std::size_t kWindowBytes =
    kFloodBytesPerSecond * static_cast<std::size_t>(kFloodWindow.count()) / 1000;

// The kernel refuses a change sooner than 100 ms after the last one made by anybody unprivileged
// (EAGAIN): the change is tried again with the next output.
bool write_nice(const std::string& path, int nice) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const std::string text = fmt::format("{}\n", nice);
  ssize_t done;
  do {
    done = ::write(fd, text.data(), text.size());
  } while (done < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  errno = error;
  return done == static_cast<ssize_t>(text.size());
}

}  // namespace

std::optional<int> autogroup_nice(const std::string& text) {
  const auto at = text.find(" nice ");
  if (at == std::string::npos) return std::nullopt;
  const char* begin = text.data() + at + 6;
  const char* end = text.data() + text.size();
  int value = 0;
  const auto [rest, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || rest == begin) return std::nullopt;
  return value;
}

FloodPriority::FloodPriority(std::optional<std::uint32_t> leader, std::optional<std::string> autogroup_file) {
  if (autogroup_file) {
    m_file = *autogroup_file;
  } else if (leader && *leader > 1) {
    m_file = fmt::format("/proc/{}/autogroup", *leader);
  }
}

FloodPriority::~FloodPriority() { restore(); }

void FloodPriority::note(std::size_t bytes, Clock::time_point now, bool behind) {
  if (m_file.empty()) return;
  if (!m_window_start) m_window_start = now;
  // Output waited since the last call: the windows that passed meanwhile were behind as well (one
  // batch may keep a slow forwarder longer than a window). Otherwise windows that passed without any
  // output were calm.
  m_window_behind = m_window_behind && behind;
  while (now - *m_window_start >= kFloodWindow) {
    close_window();
    *m_window_start += kFloodWindow;
    m_window_behind = behind;
  }
  m_window_bytes += bytes;
  apply();
}

std::optional<FloodPriority::Clock::time_point> FloodPriority::next_check() const {
  if (!m_flooding && !m_before) return std::nullopt;
  return m_window_start ? std::optional(*m_window_start + kFloodWindow) : std::nullopt;
}

void FloodPriority::close_window() {
  if (m_window_bytes >= kWindowBytes || m_window_behind) {
    m_calm_windows = 0;
    if (++m_flood_windows >= kFloodEnterWindows) m_flooding = true;
  } else {
    m_flood_windows = 0;
    if (++m_calm_windows >= kFloodLeaveWindows) m_flooding = false;
  }
  m_window_bytes = 0;
  m_window_behind = true;
}

void FloodPriority::apply() {
  if (m_flooding && !m_before) {
    const auto text = base::read_file(m_file);
    const auto before = text ? autogroup_nice(*text) : std::nullopt;
    // No autogroup here (or the session is gone), or a group the user already made as nice: left
    // as it is.
    if (!before || *before >= kFloodSessionNice) {
      m_file.clear();
      return;
    }
    if (write_nice(m_file, kFloodSessionNice)) m_before = before;
  } else if (!m_flooding && m_before) {
    restore();
  }
}

void FloodPriority::restore() {
  if (!m_before || m_file.empty()) return;
  // The session may have ended meanwhile; there is nothing left to give back then.
  if (write_nice(m_file, *m_before) || errno != EAGAIN) m_before.reset();
}

}  // namespace zolt::terminals
