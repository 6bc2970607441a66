/*
 * Records what a transport or client reports and runs a scripted HTTP server for the tests to talk
 * to. Recorder callbacks append events under a mutex and wake waiters, so events may come from any
 * thread; the filtering readers work on a copy taken under that lock. The server is a node process
 * that announces its port on stdout, and the constructor returns only once that line has been
 * read. Its log, reset and forget controls are plain HTTP requests to the same port.
 */
#include "mcp/mcp_fixture.h"

#include <unistd.h>

#include <stdexcept>

#include "base/thread.h"
#include "tools/mcp/detail/curl_exchange.h"

namespace zolt::test {

std::string fixture_path(const std::string& name) {
  return std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/mcp/" + name;
}

tools::TransportCallback EventRecorder::callback() {
  // The lambda captures the state pointer and not the recorder, so it does not depend on the
  // recorder's address.
  return [state = m_state](tools::TransportEvent event) {
    std::lock_guard lock(state->mutex);
    state->events.push_back(std::move(event));
    // Pushed under the same lock as the event, so entry i of thread_names() belongs to entry i of
    // events().
    state->threads.push_back(base::current_thread_name());
    state->changed.notify_all();
  };
}

bool EventRecorder::wait_until(const std::function<bool(const std::vector<tools::TransportEvent>&)>& ready,
                               std::chrono::milliseconds limit) {
  std::unique_lock lock(m_state->mutex);
  // The condition is checked before the first wait, so events that came earlier count, and false
  // means the limit ran out. `ready` runs with the mutex held: it must judge by the vector it is
  // given and not call events(), which locks the same mutex.
  return m_state->changed.wait_for(lock, limit, [&] { return ready(m_state->events); });
}

bool EventRecorder::wait_for_closed(std::chrono::milliseconds limit) {
  return wait_until(
      [](const auto& events) {
        for (const auto& event : events) {
          if (std::holds_alternative<tools::TransportClosed>(event)) return true;
        }
        return false;
      },
      limit);
}

std::vector<tools::TransportEvent> EventRecorder::events() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->events;
}

std::vector<Json> EventRecorder::messages() const {
  std::vector<Json> out;
  for (const auto& event : events()) {
    if (auto* message = std::get_if<tools::TransportMessage>(&event)) out.push_back(message->message);
  }
  return out;
}

std::vector<std::string> EventRecorder::logs() const {
  std::vector<std::string> out;
  for (const auto& event : events()) {
    if (auto* log = std::get_if<tools::TransportLog>(&event)) out.push_back(log->line);
  }
  return out;
}

std::optional<std::string> EventRecorder::closed_reason() const {
  // The reason of the first close is returned; closed_count() shows whether more followed.
  for (const auto& event : events()) {
    if (auto* closed = std::get_if<tools::TransportClosed>(&event)) return closed->reason;
  }
  return std::nullopt;
}

int EventRecorder::closed_count() const {
  int count = 0;
  for (const auto& event : events()) count += std::holds_alternative<tools::TransportClosed>(event) ? 1 : 0;
  return count;
}

std::vector<std::string> EventRecorder::thread_names() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->threads;
}

tools::ClientCallback ClientRecorder::callback() {
  return [state = m_state](tools::ClientEvent event) {
    std::lock_guard lock(state->mutex);
    state->events.push_back(std::move(event));
    state->changed.notify_all();
  };
}

bool ClientRecorder::wait_until(const std::function<bool(const std::vector<tools::ClientEvent>&)>& ready) {
  std::unique_lock lock(m_state->mutex);
  // Works as in EventRecorder, with the mutex held during `ready`, but with the fixed limit
  // kEventWait.
  return m_state->changed.wait_for(lock, kEventWait, [&] { return ready(m_state->events); });
}

std::vector<tools::ClientEvent> ClientRecorder::events() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->events;
}

std::vector<std::string> ClientRecorder::logs() const {
  std::vector<std::string> out;
  for (const auto& event : events()) {
    if (auto* log = std::get_if<tools::ClientLog>(&event)) out.push_back(log->line);
  }
  return out;
}

FakeHttpServer::FakeHttpServer(std::uint16_t port) {
  base::SpawnOptions options;
  options.argv = {"node", fixture_path("fake-http-server.mjs")};
  // With port 0 no argument is passed. Either way the port used later is the one the server
  // prints.
  if (port) options.argv.push_back(std::to_string(port));
  options.stdin_mode = base::Stdio::Pipe;  // the server ends when this closes
  options.stdout_mode = base::Stdio::Pipe;
  // Errors of the script go straight to the output of the test run.
  options.stderr_mode = base::Stdio::Inherit;
  auto process = base::Process::spawn(options);
  if (!process) throw std::runtime_error("the fake HTTP server did not start");
  m_process.emplace(std::move(*process));
  // Reading one byte at a time blocks until the server has printed its line and takes nothing
  // beyond the newline. If the process ends first, the line stays empty and std::stoi throws.
  std::string line;
  char c;
  while (::read(m_process->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
  m_port = static_cast<std::uint16_t>(std::stoi(line));
}

std::string FakeHttpServer::url(const std::string& path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path_and_query;
}

namespace {

// Runs one exchange and gathers the body from its pieces. The outcome of the exchange is not
// looked at, so a failure shows up just as an empty or partial body, which makes the parse in
// requests() throw.
std::string fetch(const std::string& method, const std::string& url) {
  tools::detail::ExchangeRequest request;
  request.method = method;
  request.url = url;
  if (method == "POST") request.body = "";
  std::string body;
  tools::detail::ExchangeHandlers handlers;
  handlers.on_head = [](const tools::detail::AnswerHead&) { return true; };
  handlers.on_body = [&](std::string_view piece) {
    body.append(piece);
    return true;
  };
  tools::detail::run_exchange(request, handlers);
  return body;
}

}  // namespace

Json FakeHttpServer::requests() const {
  return Json::parse(fetch("GET", url("/_log")));
}

void FakeHttpServer::reset() const {
  fetch("POST", url("/_reset"));
}

void FakeHttpServer::forget_sessions() const {
  fetch("POST", url("/_forget"));
}

// Gives one line per event for failure messages. An event holds one alternative at a time, so at
// most one of the tests below adds text.
std::string describe(const std::vector<tools::TransportEvent>& events) {
  std::string out;
  for (const auto& event : events) {
    if (auto* message = std::get_if<tools::TransportMessage>(&event)) out += "message " + message->message.dump();
    if (auto* log = std::get_if<tools::TransportLog>(&event)) out += "log " + log->line;
    if (auto* failed = std::get_if<tools::TransportRequestFailed>(&event)) {
      out += "failed " + failed->id.dump() + " " + failed->error.display();
    }
    if (auto* closed = std::get_if<tools::TransportClosed>(&event)) out += "closed " + closed->reason;
    out += "\n";
  }
  return out;
}

// The params member is present even when it is null. The keys are listed in alphabetical order,
// the order in which written messages have them.
Json rpc_request(std::int64_t id, const std::string& method, Json params) {
  return Json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

}  // namespace zolt::test
