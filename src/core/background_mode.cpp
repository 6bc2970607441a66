/*
 * Hides the main window behind a tray icon and brings it back. to_background() puts up the icon,
 * hides the window and makes sure one thread polls the status function; a menu choice or a left
 * click ends in leave(), which takes the icon away and shows the window. The thread is never
 * joined: it ends by itself once it sees the mode flag cleared. Two atomic flags carry the state
 * between callers and thread, and the last shown text has its own mutex.
 */
#include "core/background_mode.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "agent_streams/registry.h"
#include "base/thread.h"
#include "platform/application.h"
#include "platform/events.h"
#include "terminals/terminal_table.h"

namespace zolt::core {

namespace {

constexpr std::string_view kConflictPrefix = "ZOLTMIRVA could not keep running in the background: ";

// Only a count of exactly 1 drops the "s": 1 gives "1 agent", 2 gives "2 agents".
std::string count_part(std::size_t count, std::string_view noun) {
  return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

// Only the exact value "1" suppresses the focus; unset, empty or "true" all leave it on.
bool focus_on_show() {
  const char* background = std::getenv("ZOLT_BACKGROUND");
  return !(background && std::string_view(background) == "1");
}

class GtkMainWindowControl : public MainWindowControl {
 public:
  bool exists() override { return platform::main_window_exists(); }
  std::expected<void, std::string> hide() override { return platform::hide_main_window(); }
  void show(bool focus) override { platform::show_main_window(focus); }
};

// Guards the pointer below, not the object it points to, which does its own locking.
std::mutex g_background_lock;
std::shared_ptr<BackgroundMode> g_background;

}  // namespace

std::shared_ptr<MainWindowControl> gtk_main_window_control() {
  return std::make_shared<GtkMainWindowControl>();
}

// One running stream session, one running agent terminal and one running plain terminal give
// "ZOLTMIRVA: 2 agents and 1 terminal running"; a kind with a count of zero is left out of the
// text.
std::string tray_status_text(const std::vector<terminals::TerminalInfo>& terminals, std::size_t running_sessions) {
  std::size_t agents = running_sessions;
  std::size_t shells = 0;
  for (const auto& info : terminals) {
    if (!info.running) continue;
    ++(info.agent ? agents : shells);
  }
  if (agents == 0 && shells == 0) return "ZOLTMIRVA: nothing running";
  if (shells == 0) return fmt::format("ZOLTMIRVA: {} running", count_part(agents, "agent"));
  if (agents == 0) return fmt::format("ZOLTMIRVA: {} running", count_part(shells, "terminal"));
  return fmt::format("ZOLTMIRVA: {} and {} running", count_part(agents, "agent"), count_part(shells, "terminal"));
}

std::function<std::string()> tray_status_source(AppState& state) {
  return [terminals = state.terminals, sessions = state.chat_sessions] {
    std::size_t running = 0;
    for (const auto& info : agent_streams::chat_session_infos(*sessions)) running += info.running ? 1 : 0;
    return tray_status_text(terminals::terminal_infos(*terminals), running);
  };
}

// on_menu() compares against the ids "open" and "quit", so both places must change together; the
// other two entries match nothing there.
std::vector<platform::TrayMenuItem> tray_menu(const std::string& status) {
  return {
      {"status", status, false, false},
      {"", "", true, true},
      {"open", "Open ZOLTMIRVA", true, false},
      {"quit", "Quit ZOLTMIRVA", true, false},
  };
}

BackgroundMode::BackgroundMode(std::shared_ptr<platform::Tray> tray, std::shared_ptr<MainWindowControl> window,
                               int status_interval_ms)
    : m_tray(std::move(tray)), m_window(std::move(window)), m_interval_ms(status_interval_ms) {}

Result<void> BackgroundMode::to_background(std::function<std::string()> status,
                                           const std::function<void()>& save_bounds) {
  const auto conflict = [](std::string_view cause) {
    return std::unexpected(AppError::conflict(fmt::format("{}{}", kConflictPrefix, cause)));
  };
  if (!m_window->exists()) return conflict("window not found");
  // The geometry is saved first, so that it survives even if the program is ended while hidden.
  if (save_bounds) save_bounds();

  bool created = false;
  if (!m_tray->exists(kBackgroundIconId)) {
    const std::string text = status();
    // Weak, so that the icon's callbacks don't keep the mode alive; a click after it is gone does
    // nothing. The object must already be owned by a shared_ptr, or shared_from_this() below
    // throws.
    std::weak_ptr<BackgroundMode> weak = weak_from_this();
    platform::TrayIconSpec spec;
    spec.id = std::string(kBackgroundIconId);
    spec.tooltip = text;
    spec.menu = tray_menu(text);
    spec.on_menu = [weak](std::string_view id) {
      if (auto self = weak.lock()) self->on_menu(id);
    };
    spec.on_icon = [weak](platform::TrayIconEvent event) {
      if (auto self = weak.lock()) self->on_icon(event);
    };
    // Failing here leaves the window visible and the mode flag untouched, since neither has been
    // changed yet.
    if (auto built = m_tray->create(spec); !built) return conflict(built.error());
    created = true;
    std::lock_guard lock(m_last_status_lock);
    m_last_status = text;
  }

  // Set before the thread starts, because status_loop() leaves at its first check when the flag is
  // off. The old value is kept for the undo below.
  const bool was_in_background = m_in_background.exchange(true);
  if (auto hidden = m_window->hide(); !hidden) {
    // A window that is still on screen is not in background mode: nothing may say otherwise, and no
    // icon may offer a way back to a window that never left.
    m_in_background.store(was_in_background);
    // An icon from an earlier call whose mode is still on stays; one made by this call goes.
    if (created || !was_in_background) m_tray->remove(kBackgroundIconId);
    return conflict(hidden.error());
  }

  // The exchange lets one caller alone start the thread. While it runs, a further call starts
  // none, and the thread goes on with the status function it was given first.
  if (!m_status_thread_running.exchange(true)) {
    auto self = shared_from_this();
    // When the thread cannot start the flag stays set, as the mode's rules say: none is tried again.
    (void)base::start_thread("zolt-background", [self, status = std::move(status)] { self->status_loop(status); });
  }
  return {};
}

bool BackgroundMode::in_background() {
  return m_in_background.load() && m_tray->exists(kBackgroundIconId);
}

void BackgroundMode::leave() {
  // Cleared before the icon goes, so a status thread waking from here on turns to its exit check
  // instead of computing a new text.
  m_in_background.store(false);
  m_tray->remove(kBackgroundIconId);
  m_window->show(focus_on_show());
}

void BackgroundMode::on_menu(std::string_view item_id) {
  if (item_id == "open") {
    leave();
  } else if (item_id == "quit") {
    // Leaves the mode first, so the window has been asked to show before the quit event goes out.
    leave();
    platform::emit_event("app-quit-requested", Json());
  }
}

void BackgroundMode::on_icon(platform::TrayIconEvent event) {
  if (event == platform::TrayIconEvent::LeftClick) leave();
}

std::string BackgroundMode::last_status() {
  std::lock_guard lock(m_last_status_lock);
  return m_last_status;
}

void BackgroundMode::status_loop(std::function<std::string()> status) {
  while (true) {
    if (!m_in_background.load()) {
      // The flag is dropped before the mode is read again. In the reverse order, a to_background()
      // call between the two steps could find the flag set while this thread was already leaving,
      // and no thread would remain.
      m_status_thread_running.store(false);
      // A call that went back to background mode in between saw the flag still set and started no
      // thread; this one then carries on for it.
      if (m_in_background.load() && !m_status_thread_running.exchange(true)) continue;
      return;
    }
    // Sleeping comes first because to_background() has just shown a fresh text. It also means the
    // thread may notice leave() a full interval late, 2000 ms by default.
    std::this_thread::sleep_for(std::chrono::milliseconds(m_interval_ms));
    if (!m_in_background.load()) continue;
    // Computed before the lock is taken, so last_status() never waits for the status function.
    const std::string text = status();
    std::lock_guard lock(m_last_status_lock);
    if (text == m_last_status) continue;
    // Skips without recording the text, so it is still counted as new in the next round.
    if (!m_tray->exists(kBackgroundIconId)) continue;
    (void)m_tray->set_tooltip(kBackgroundIconId, text);
    (void)m_tray->set_menu(kBackgroundIconId, tray_menu(text));
    m_last_status = text;
  }
}

std::shared_ptr<BackgroundMode> app_background() {
  std::lock_guard lock(g_background_lock);
  if (!g_background) g_background = std::make_shared<BackgroundMode>(platform::app_tray(), gtk_main_window_control());
  return g_background;
}

// Installing null makes the next app_background() call build the default mode again.
std::shared_ptr<BackgroundMode> set_app_background(std::shared_ptr<BackgroundMode> mode) {
  std::lock_guard lock(g_background_lock);
  return std::exchange(g_background, std::move(mode));
}

}  // namespace zolt::core
