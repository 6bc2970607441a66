// Calling commands in tests the way the bridge does, and collecting what they answer and stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/command_table.h"
#include "platform/invoke.h"

namespace zolt::test {

// One answer of a call.
struct CallAnswer {
  bool ok = false;
  Json value;
};

// Receives one call's answer; wait() blocks until it arrives.
class AnswerBox {
 public:
  platform::Responder responder();
  // The answer, or nullopt after `timeout`.
  std::optional<CallAnswer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool has_answer() const;
  int answer_count() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<CallAnswer> m_answer;
  int m_count = 0;
};

// A channel sink that records every message, in order.
class RecordingChannels : public platform::ChannelSink {
 public:
  bool send(std::uint64_t id, Json message) override;
  std::vector<std::pair<std::uint64_t, Json>> messages() const;
  // Waits until `predicate` holds for the recorded messages.
  template <typename Predicate>
  bool wait_until(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return predicate(m_messages); });
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<std::uint64_t, Json>> m_messages;
};

// A web view as the handler sees it.
class FakeWebView : public platform::WebViewHandle {
 public:
  FakeWebView(bool main, std::optional<std::string> url) : m_main(main), m_url(std::move(url)) {}
  bool is_main_view() const override { return m_main; }
  std::expected<std::string, std::string> current_url() override {
    if (!m_url) return std::unexpected(std::string("the view has no page"));
    return *m_url;
  }

 private:
  bool m_main;
  std::optional<std::string> m_url;
};

// Builds an invoke for `command` with JSON arguments, answering into `box`.
platform::Invoke make_invoke(const std::string& command, Json args, AnswerBox& box,
                             std::shared_ptr<platform::ChannelSink> channels = nullptr);

}  // namespace zolt::test
