/*
 * Lets a test thread wait for answers and channel messages that other threads deliver: each
 * delivery is stored under a mutex and then announced. make_invoke ties a command to a box, which
 * must outlive the responder because that holds a pointer to it.
 */
#include "support/command_call.h"

namespace zolt::test {

platform::Responder AnswerBox::responder() {
  return platform::Responder([this](bool ok, Json value) {
    std::lock_guard lock(m_mutex);
    // Counts each answer, while m_answer keeps just the latest, so a double answer stays visible.
    ++m_count;
    m_answer = CallAnswer{ok, std::move(value)};
    m_changed.notify_all();
  });
}

std::optional<CallAnswer> AnswerBox::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, timeout, [&] { return m_answer.has_value(); });
  // After a timeout this is still empty, which is the nullopt the caller gets.
  return m_answer;
}

bool AnswerBox::has_answer() const {
  std::lock_guard lock(m_mutex);
  return m_answer.has_value();
}

int AnswerBox::answer_count() const {
  std::lock_guard lock(m_mutex);
  return m_count;
}

bool RecordingChannels::send(std::uint64_t id, Json message) {
  std::lock_guard lock(m_mutex);
  m_messages.emplace_back(id, std::move(message));
  m_changed.notify_all();
  return true;
}

std::vector<std::pair<std::uint64_t, Json>> RecordingChannels::messages() const {
  std::lock_guard lock(m_mutex);
  return m_messages;
}

platform::Invoke make_invoke(const std::string& command, Json args, AnswerBox& box,
                             std::shared_ptr<platform::ChannelSink> channels) {
  platform::Invoke invoke;
  invoke.message.command = command;
  invoke.message.payload = std::move(args);
  invoke.message.channels = std::move(channels);
  invoke.responder = box.responder();
  return invoke;
}

}  // namespace zolt::test
