// One HTTP exchange through libcurl whose answer is handed over as it arrives: the head once, then the
// body piece by piece, with limits on silence instead of on the whole exchange.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zolt::tools::detail {

// Connections shared by every exchange of one transport (libcurl's share interface, locked for use
// from several threads).
class CurlShare {
 public:
  CurlShare();
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  ~CurlShare();
  void* handle() const { return m_handle; }

 private:
  void* m_handle = nullptr;
  struct Locks;
  std::unique_ptr<Locks> m_locks;
};

struct AnswerHead {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed
  // The value of the first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

struct ExchangeRequest {
  std::string method;  // "POST" or "DELETE"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::string user_agent;
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds read{900'000};         // the longest silence while the answer comes
  std::chrono::milliseconds write{60'000};         // the longest stall while the body goes out
  std::optional<std::chrono::milliseconds> total;  // the whole exchange, when limited
  const CurlShare* share = nullptr;
};

struct ExchangeHandlers {
  // Called once when the answer's head is complete, before any of its body; false stops the exchange.
  std::function<bool(const AnswerHead&)> on_head;
  // Called with each piece of the body; false stops the exchange.
  std::function<bool(std::string_view)> on_body;
};

enum class ExchangeEnd {
  Completed,  // the whole answer was read
  Stopped,    // a handler asked to stop
  Failed,     // the server could not be reached or the answer broke off; see the text
};

struct ExchangeOutcome {
  ExchangeEnd end = ExchangeEnd::Completed;
  bool head_seen = false;  // on_head was called
  std::string error;       // for Failed
  bool refused = false;    // Failed because no connection could be made (nothing was sent)
};

ExchangeOutcome run_exchange(const ExchangeRequest& request, const ExchangeHandlers& handlers);

}  // namespace zolt::tools::detail
