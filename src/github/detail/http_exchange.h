// One blocking HTTP exchange over libcurl: an overall deadline for the whole exchange, a cap on the
// answer's body, and redirects followed by hand so that a credential header never reaches another
// origin than the one it was meant for.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace zolt::github::detail {

struct HttpHeader {
  std::string name;
  std::string value;
  // Sent only while the request stays on the origin of its first URL.
  bool credential = false;
};

struct HttpExchange {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order
  std::string body;
  std::chrono::milliseconds limit{20000};
  std::size_t max_body_bytes = 64u << 20;
  int max_redirects = 10;
};

struct HttpOutcome {
  // The status of the last answer; 0 when no status line arrived at all.
  long status = 0;
  std::string body;
  // The body went past max_body_bytes; `body` holds what came before.
  bool body_too_large = false;
  // The client's description when the exchange stopped before the answer was complete; empty otherwise.
  std::string failure;
};

// Runs the exchange; never throws. A new client every time: nothing is shared between exchanges.
HttpOutcome perform_exchange(const HttpExchange& exchange);

}  // namespace zolt::github::detail
