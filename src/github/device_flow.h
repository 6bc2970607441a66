// Connecting one GitHub account by the OAuth device flow: ask for a user code, let the user type it
// in on GitHub's page, poll until GitHub says yes or no, then keep the token in the credential store.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "github/connection.h"
#include "github/rest_client.h"

namespace zolt::github {

// What the user needs to connect: the code, the page to type it in, how long it stays valid.
struct DeviceCode {
  std::string user_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;
};

Json device_code_json(const DeviceCode& code);

// The flow that was started and is not yet being waited for.
struct PendingDeviceFlow {
  std::string device_code;
  std::uint64_t interval = 5;  // seconds, at least 1
  std::uint64_t expires_in = 900;
};

enum class TokenReplyKind { Pending, SlowDown, Token, Denied, Expired, Failed };

// One answer of the token endpoint: the interval of SlowDown, the token of Token, the text of Failed.
struct TokenReply {
  TokenReplyKind kind = TokenReplyKind::Failed;
  std::uint64_t interval = 0;
  std::string text;
};

TokenReply github_token_reply(const Json& answer);

// The poll interval after GitHub asked to slow down to `asked` seconds: at least five more than now.
std::uint64_t slowed_interval(std::uint64_t current, std::uint64_t asked);

// Whether a link is a page of GitHub's own web site (the configured web address's origin), the only
// kind of verification page the program opens by itself.
bool is_github_page(std::string_view url);

using UrlOpener = std::function<void(const std::string&)>;

// Asks GitHub for a device code; keeps the flow for the next wait (dropping an earlier one), clears
// `cancelled`, and hands the verification page to `open` when it is GitHub's.
std::expected<DeviceCode, std::string> github_connect_start(std::string_view client_id, std::atomic<bool>& cancelled,
                                                            const UrlOpener& open);

// How long a second and a look at the cancel flag take; tests make them short.
struct WaitTiming {
  std::chrono::milliseconds second{1000};
  std::chrono::milliseconds slice{100};
  std::chrono::milliseconds request_limit = kGithubRequestLimit;
};

// Takes the pending flow and polls GitHub until it gives a final answer, the code runs out or
// `cancelled` is set; stores the token and answers the connection's state.
std::expected<GithubConnection, std::string> github_connect_wait(std::string_view client_id,
                                                                 std::atomic<bool>& cancelled,
                                                                 const WaitTiming& timing = {});

// Empties the one slot of the pending flow and hands back what it held.
std::optional<PendingDeviceFlow> take_pending_device_flow();

}  // namespace zolt::github
