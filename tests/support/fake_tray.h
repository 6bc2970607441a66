// A recording tray and main window for background-mode tests: every call is kept, and each can be made
// to fail the way the desktop's would.
#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/background_mode.h"
#include "platform/tray.h"

namespace zolt::test {

// Keeps icons by id and a log of calls, both guarded by m_mutex; recorded() and icon() hand out
// copies, so a test can inspect them while other threads go on.
class FakeTray : public platform::Tray {
 public:
  std::expected<void, std::string> create(const platform::TrayIconSpec& spec) override {
    std::lock_guard lock(m_mutex);
    // Logged before the error check: a failed creation shows up in the log but leaves no icon.
    calls.push_back("create " + spec.id);
    if (!create_error.empty()) return std::unexpected(create_error);
    icons[spec.id] = spec;
    return {};
  }
  bool exists(std::string_view id) override {
    std::lock_guard lock(m_mutex);
    return icons.contains(std::string(id));
  }
  std::expected<void, std::string> set_tooltip(std::string_view id, const std::string& text) override {
    std::lock_guard lock(m_mutex);
    calls.push_back("tooltip " + text);
    // at() throws for an id that was not created or is already removed; the call is in the log by
    // then.
    icons.at(std::string(id)).tooltip = text;
    return {};
  }
  std::expected<void, std::string> set_menu(std::string_view id,
                                            const std::vector<platform::TrayMenuItem>& menu) override {
    std::lock_guard lock(m_mutex);
    // Logs the text of the first entry only, so the menu must not be empty.
    calls.push_back("menu " + menu.front().text);
    icons.at(std::string(id)).menu = menu;
    return {};
  }
  void remove(std::string_view id) override {
    std::lock_guard lock(m_mutex);
    calls.push_back("remove " + std::string(id));
    icons.erase(std::string(id));
  }

  std::vector<std::string> recorded() {
    std::lock_guard lock(m_mutex);
    return calls;
  }
  std::optional<platform::TrayIconSpec> icon(const std::string& id) {
    std::lock_guard lock(m_mutex);
    const auto found = icons.find(id);
    if (found == icons.end()) return std::nullopt;
    return found->second;
  }

  // A non-empty text makes create fail with it. It is not guarded by the mutex, so set it before
  // other threads use the tray.
  std::string create_error;

 private:
  std::mutex m_mutex;
  std::vector<std::string> calls;
  std::map<std::string, platform::TrayIconSpec> icons;
};

class FakeWindow : public core::MainWindowControl {
 public:
  bool exists() override { return present; }
  std::expected<void, std::string> hide() override {
    // A failed hide leaves visible as it was.
    if (!hide_error.empty()) return std::unexpected(hide_error);
    visible = false;
    return {};
  }
  void show(bool focus) override {
    visible = true;
    shown_with_focus.push_back(focus);
  }

  std::atomic<bool> present{true};
  std::atomic<bool> visible{true};
  std::string hide_error;
  // One entry per show, in call order, holding the focus flag.
  std::vector<bool> shown_with_focus;
};

}  // namespace zolt::test
