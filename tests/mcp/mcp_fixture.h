// Helpers of the MCP tests: a recorder of transport events, the fake servers' paths, and the fake HTTP
// server run as a child process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "tools/mcp/mcp_client.h"
#include "tools/mcp/mcp_transport.h"

namespace zolt::test {

inline constexpr auto kEventWait = std::chrono::seconds(60);

std::string fixture_path(const std::string& name);  // tests/fixtures/mcp/<name>

// Keeps every event a transport reports, and lets a test wait for one. The transport's threads may
// report after the test is done with the recorder, so what it keeps lives as long as they do.
class EventRecorder {
 public:
  tools::TransportCallback callback();
  // Waits (kEventWait at most) until `ready` holds for the events so far; answers whether it did.
  bool wait_until(const std::function<bool(const std::vector<tools::TransportEvent>&)>& ready,
                  std::chrono::milliseconds limit = kEventWait);
  bool wait_for_closed(std::chrono::milliseconds limit = kEventWait);
  std::vector<tools::TransportEvent> events() const;
  std::vector<Json> messages() const;
  std::vector<std::string> logs() const;
  std::optional<std::string> closed_reason() const;
  int closed_count() const;
  // The names of the threads the events came from.
  std::vector<std::string> thread_names() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<tools::TransportEvent> events;
    std::vector<std::string> threads;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The same for a client's owner events.
class ClientRecorder {
 public:
  tools::ClientCallback callback();
  bool wait_until(const std::function<bool(const std::vector<tools::ClientEvent>&)>& ready);
  std::vector<tools::ClientEvent> events() const;
  std::vector<std::string> logs() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<tools::ClientEvent> events;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The fake HTTP server of tests/fixtures/mcp, on a loopback port, for the life of the object.
class FakeHttpServer {
 public:
  // On a free port, or on this one (the same server started again in place).
  explicit FakeHttpServer(std::uint16_t port = 0);
  std::string url(const std::string& path_and_query) const;
  std::uint16_t port() const { return m_port; }
  // Forgets every session, as the server does when it restarts.
  void forget_sessions() const;
  // The requests the server saw: {method, url, headers, body}.
  Json requests() const;
  void reset() const;

 private:
  std::optional<base::Process> m_process;
  std::uint16_t m_port = 0;
};

// The events as text, for failure messages.
std::string describe(const std::vector<tools::TransportEvent>& events);

// A JSON-RPC request as the client writes it.
Json rpc_request(std::int64_t id, const std::string& method, Json params = Json::object());

}  // namespace zolt::test
