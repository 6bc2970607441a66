/*
 * Connects an account in two calls joined by one slot. github_connect_start asks for a code and
 * leaves the flow in the slot; github_connect_wait takes it out, then sleeps and polls in turn,
 * with github_token_reply sorting each answer into the kind the loop acts on. The caller's
 * `cancelled` flag is cleared by the start and only read by the wait. The mutex covers just the
 * slot, so no request or sleep runs while it is held.
 */
#include "github/device_flow.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/url.h"
#include "github/hosts.h"
#include "github/token.h"

namespace zolt::github {

namespace {

constexpr std::uint64_t kDefaultExpiresIn = 900;
constexpr std::uint64_t kDefaultInterval = 5;
constexpr std::uint64_t kDefaultSlowDown = 10;
// Seconds beyond which a count from GitHub is only a way to overflow the clock arithmetic.
constexpr std::uint64_t kLongestSeconds = 7 * 24 * 3600;

std::mutex g_slot_mutex;
// Shared by the whole process, whichever `cancelled` flag a caller passes; touched only under
// g_slot_mutex.
std::optional<PendingDeviceFlow> g_slot;

// A JSON integer that is not negative (no fraction, no exponent).
bool is_whole_number(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Unlike text_field it does not test that `object` is an object. Its callers get here only after
// text_field found a member in the same value, which proves it.
std::optional<std::uint64_t> unsigned_field(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !is_whole_number(*found)) return std::nullopt;
  return found->get<std::uint64_t>();
}

// The pointer leads into `object` itself, so it is valid only while that value lives unchanged.
const std::string* text_field(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

// The count is capped before it is multiplied: at most 604800 seconds, which at the default timing
// is 604800000 ms.
std::chrono::milliseconds seconds_of(std::uint64_t count, const WaitTiming& timing) {
  return timing.second * static_cast<std::int64_t>(std::min(count, kLongestSeconds));
}

bool is_set(const std::atomic<bool>& flag) {
  return flag.load(std::memory_order_acquire);
}

// Sleeps out one interval in slices, looking at the flag before each; false when it was set.
bool sleep_interval(std::uint64_t interval, std::atomic<bool>& cancelled, const WaitTiming& timing) {
  // Time is measured from this one point, so slices that overrun do not add up. With 250 ms to
  // wait and slices of 100, the sleeps are about 100, 100 and 50.
  const auto cycle_start = std::chrono::steady_clock::now();
  const auto length = seconds_of(interval, timing);
  for (;;) {
    const auto passed = std::chrono::steady_clock::now() - cycle_start;
    // Elapsed time is tested before the flag, so a flag set during the last slice still gives
    // true; github_connect_wait looks at it again before it stores a token.
    if (passed >= length) return true;
    if (is_set(cancelled)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(length - passed);
    // sleep_for sleeps on through signals for the time that is left.
    std::this_thread::sleep_for(std::min(timing.slice, left));
  }
}

}  // namespace

Json device_code_json(const DeviceCode& code) {
  Json json = Json::object();
  json["userCode"] = code.user_code;
  json["verificationUri"] = code.verification_uri;
  json["expiresIn"] = code.expires_in;
  return json;
}

// Sorts by the answer's body alone. A non-empty token is looked for first and wins over any
// "error" beside it; an empty one is treated as missing.
TokenReply github_token_reply(const Json& answer) {
  if (const std::string* token = text_field(answer, "access_token"); token && !token->empty()) {
    return {TokenReplyKind::Token, 0, *token};
  }
  const std::string* error = text_field(answer, "error");
  if (!error) return {TokenReplyKind::Failed, 0, "GitHub gave no answer"};
  if (*error == "authorization_pending") return {TokenReplyKind::Pending, 0, {}};
  if (*error == "slow_down") {
    return {TokenReplyKind::SlowDown, unsigned_field(answer, "interval").value_or(kDefaultSlowDown), {}};
  }
  if (*error == "access_denied") return {TokenReplyKind::Denied, 0, {}};
  if (*error == "expired_token") return {TokenReplyKind::Expired, 0, {}};
  const std::string* description = text_field(answer, "error_description");
  return {TokenReplyKind::Failed, 0, description ? *description : *error};
}

std::uint64_t slowed_interval(std::uint64_t current, std::uint64_t asked) {
  // The cap on `current` keeps the addition from overflowing. From 5, an asked 7 gives 10 and an
  // asked 30 gives 30. `asked` is not capped here; seconds_of does that when the wait is slept
  // out.
  return std::max(std::min(current, kLongestSeconds) + 5, asked);
}

// Compares scheme, host and port together, so a page on the right host but over another scheme
// does not match. An address that cannot be parsed gives false.
bool is_github_page(std::string_view url) {
  const auto page = base::parse_url(url);
  const auto home = base::parse_url(github_web_address());
  if (!page || !home || !page->has_tuple_origin()) return false;
  return page->origin() == home->origin();
}

std::expected<DeviceCode, std::string> github_connect_start(std::string_view client_id, std::atomic<bool>& cancelled,
                                                            const UrlOpener& open) {
  if (!client_id_configured(client_id))
    return std::unexpected(std::string("Connecting GitHub is not set up in this copy"));
  const GithubReply reply =
      github_post_form("/login/device/code", {{"client_id", std::string(client_id)}, {"scope", "repo workflow"}});
  if (!reply) return std::unexpected(reply.error());
  const std::string* device_code = text_field(*reply, "device_code");
  const std::string* user_code = text_field(*reply, "user_code");
  const std::string* verification_uri = text_field(*reply, "verification_uri");
  // All three texts are needed to go on. Without them GitHub's own description is preferred as the
  // message, and the slot keeps what it held.
  if (!device_code || !user_code || !verification_uri) {
    if (const std::string* description = text_field(*reply, "error_description")) {
      return std::unexpected(*description);
    }
    return std::unexpected(std::string("GitHub gave no code"));
  }
  PendingDeviceFlow flow;
  flow.device_code = *device_code;
  flow.expires_in = unsigned_field(*reply, "expires_in").value_or(kDefaultExpiresIn);
  // An interval of 0 would make the wait poll without any pause.
  flow.interval = std::max<std::uint64_t>(1, unsigned_field(*reply, "interval").value_or(kDefaultInterval));
  const DeviceCode code{*user_code, *verification_uri, flow.expires_in};
  {
    std::lock_guard lock(g_slot_mutex);
    g_slot = std::move(flow);
  }
  // A cancel left over from an earlier attempt would otherwise end the next wait at its first look
  // at the flag.
  cancelled.exchange(false, std::memory_order_acq_rel);
  // A page from anywhere else could be a look-alike asking for the user's password: never opened.
  if (is_github_page(code.verification_uri) && open) open(code.verification_uri);
  return code;
}

std::expected<GithubConnection, std::string> github_connect_wait(std::string_view client_id,
                                                                 std::atomic<bool>& cancelled,
                                                                 const WaitTiming& timing) {
  // The flow is taken, not copied: a second wait finds nothing, and after a failed or cancelled
  // wait a new start is needed.
  std::optional<PendingDeviceFlow> flow = take_pending_device_flow();
  if (!flow) return std::unexpected(std::string("Nothing is waiting for GitHub"));
  const std::string id(client_id);
  const auto wait_start = std::chrono::steady_clock::now();
  const auto lifetime = seconds_of(flow->expires_in, timing);
  std::uint64_t interval = flow->interval;
  for (;;) {
    // The sleep comes before the first poll too, so GitHub's interval is kept from the beginning.
    if (!sleep_interval(interval, cancelled, timing)) return std::unexpected(std::string("cancelled"));
    if (std::chrono::steady_clock::now() - wait_start > lifetime) {
      return std::unexpected(std::string("The code ran out. Try again."));
    }
    const GithubReply reply = github_post_form("/login/oauth/access_token",
                                               {{"client_id", id},
                                                {"device_code", flow->device_code},
                                                {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}},
                                               timing.request_limit);
    // A failed request is not final: the loop sleeps and asks again until the lifetime has passed.
    if (!reply) continue;
    const TokenReply token = github_token_reply(*reply);
    // `continue` in these cases goes on with the outer loop; only Token breaks out to the storing
    // below.
    switch (token.kind) {
      case TokenReplyKind::Pending:
        continue;
      case TokenReplyKind::SlowDown:
        interval = slowed_interval(interval, token.interval);
        continue;
      case TokenReplyKind::Denied:
        return std::unexpected(std::string("GitHub was told no."));
      case TokenReplyKind::Expired:
        return std::unexpected(std::string("The code ran out. Try again."));
      case TokenReplyKind::Failed:
        return std::unexpected(token.text);
      case TokenReplyKind::Token:
        break;
    }
    // A cancel or a disconnect that came while the last poll was on its way wins over its answer.
    if (is_set(cancelled)) return std::unexpected(std::string("cancelled"));
    if (auto stored = store_github_token(token.text); !stored) {
      return std::unexpected(app_error_message(stored.error()));
    }
    // A cancel that arrived while the token was being written takes it out of the store again.
    if (is_set(cancelled)) {
      forget_github_token();
      return std::unexpected(std::string("cancelled"));
    }
    // Asks GitHub with the token now stored, so a success here can still carry a `problem` in
    // place of a login.
    return github_connection_state(client_id);
  }
}

std::optional<PendingDeviceFlow> take_pending_device_flow() {
  std::lock_guard lock(g_slot_mutex);
  std::optional<PendingDeviceFlow> flow = std::move(g_slot);
  // An optional that was moved from still holds a value, so without the reset the slot would seem
  // to have a flow waiting.
  g_slot.reset();
  return flow;
}

}  // namespace zolt::github
