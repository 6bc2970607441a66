// Helpers of the MCP tests: a recorder of transport events, the fake servers' paths, and the fake HTTP
// server run as a child process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "tools/mcp/mcp_client.h"
#include "tools/mcp/mcp_transport.h"

namespace zolt::test {

inline constexpr auto kEventWait = std::chrono::seconds(20);

std::string fixture_path(const std::string& name);  // tests/fixtures/mcp/<name>

// Keeps every event a transport reports, and lets a test wait for one.
class EventRecorder {
 public:
  tools::TransportCallback callback();
  // Waits (kEventWait at most) until `ready` holds for the events so far; answers whether it did.
  bool wait_until(const std::function<bool(const std::vector<tools::TransportEvent>&)>& ready);
  bool wait_for_closed();
  std::vector<tools::TransportEvent> events() const;
  std::vector<Json> messages() const;
  std::vector<std::string> logs() const;
  std::optional<std::string> closed_reason() const;
  int closed_count() const;
  // The names of the threads the events came from.
  std::vector<std::string> thread_names() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<tools::TransportEvent> m_events;
  std::vector<std::string> m_threads;
};

// The same for a client's owner events.
class ClientRecorder {
 public:
  tools::ClientCallback callback();
  bool wait_until(const std::function<bool(const std::vector<tools::ClientEvent>&)>& ready);
  std::vector<tools::ClientEvent> events() const;
  std::vector<std::string> logs() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<tools::ClientEvent> m_events;
};

// The fake HTTP server of tests/fixtures/mcp, on a loopback port, for the life of the object.
class FakeHttpServer {
 public:
  FakeHttpServer();
  std::string url(const std::string& path_and_query) const;
  // The requests the server saw: {method, url, headers, body}.
  Json requests() const;
  void reset() const;

 private:
  base::Process m_process;
  std::uint16_t m_port = 0;
};

// A JSON-RPC request as the client writes it.
Json rpc_request(std::int64_t id, const std::string& method, Json params = Json::object());

}  // namespace zolt::test
