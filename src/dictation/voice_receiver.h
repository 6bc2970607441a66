// The voice-command receiver: outside tools on this machine POST a spoken command as text to /voice on
// a loopback port with a bearer token; the interface sees it as "voice-utterance" and may answer with
// voice_reply within a short wait, which becomes the HTTP reply.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/loopback_accept.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace zolt::dictation {

struct VoiceReply {
  bool handled = false;
  std::optional<std::string> said;
};

struct Utterance {
  std::uint64_t id = 0;
  std::string text;
  std::optional<std::string> source;
};
// {"id", "text", "source"} in that order.
Json utterance_json(const Utterance& utterance);

// Shows an utterance to the window; false when no window could be told.
using UtteranceSink = std::function<bool(const Utterance&)>;

struct VoiceReceiverOptions {
  // The whole request head must arrive within this time, and the body within as long again after it.
  std::int64_t head_deadline_ms = 10'000;
  std::int64_t body_deadline_ms = 10'000;
  // How long a request waits for the interface's answer.
  std::int64_t reply_wait_ms = 2'500;
  // After the reply, what the client still sends is read and dropped for at most this long.
  std::int64_t drain_ms = 500;
  // A connection that sends nothing for this long is closed before it is served.
  std::int64_t first_byte_ms = 2'000;
  // Requests served at once; further complete heads wait their turn.
  std::size_t max_connections = 16;
  // Connections whose head is still arriving; when all are taken the oldest is closed.
  std::size_t max_pending = 1'024;
};

inline constexpr std::size_t kVoiceHeadLimit = 16'384;
inline constexpr std::uint64_t kVoiceBodyLimit = 65'536;

// The receiver's token and the utterances waiting for an answer.
class VoiceReceiverState {
 public:
  explicit VoiceReceiverState(std::string token) : m_token(std::move(token)) {}

  const std::string& token() const { return m_token; }

  // Hands a trimmed, non-blank text to `sink` under a new id and waits up to `wait_ms` for reply().
  VoiceReply offer(std::string_view text, std::optional<std::string> source, const UtteranceSink& sink,
                   std::int64_t wait_ms);
  // Completes the waiting utterance `id`; false (and nothing happens) when none waits under it.
  bool reply(std::uint64_t id, VoiceReply answer);

 private:
  struct Pending {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<VoiceReply> answer;
  };

  std::string m_token;
  std::atomic<std::uint64_t> m_next_id{1};
  std::mutex m_mutex;
  std::map<std::uint64_t, std::shared_ptr<Pending>> m_pending;
};

// The body of a request: {"text": string, "source": string or null}; nothing when it is not that (no
// repeated members, nothing after the value).
struct Offer {
  std::string text;
  std::optional<std::string> source;
};
std::optional<Offer> parse_offer(std::string_view body);

// The first 40 characters of a source label, or nothing when they are all white space.
std::optional<std::string> clip_source(const std::optional<std::string>& source);

// The first `count` characters (Unicode scalar values) of `text`.
std::string first_characters(std::string_view text, std::size_t count);

// Answers one request on `connection` at most once, then closes it; `buffered` holds what was already
// read from it.
// What the gathering thread does with a complete head: every refusal is answered there.
base::LoopbackVerdict screen_voice_head(const base::LoopbackConnection& connection, std::uint16_t port,
                                        const VoiceReceiverState& state);

void serve_voice_request(base::UniqueFd connection, std::uint16_t port, VoiceReceiverState& state,
                         const UtteranceSink& sink, const VoiceReceiverOptions& options = {},
                         std::string buffered = {});

struct VoiceListener {
  base::UniqueFd fd;
  std::uint16_t port = 0;
};
Result<VoiceListener> bind_voice_listener();

// Gathers request heads until the listener is shut down and serves each request whose head arrived
// on its own thread "zolt-voice-req".
void voice_accept_loop(base::UniqueFd listener, std::uint16_t port, std::shared_ptr<VoiceReceiverState> state,
                       UtteranceSink sink, VoiceReceiverOptions options = {});

struct StartedVoiceReceiver {
  std::shared_ptr<VoiceReceiverState> state;
  std::uint16_t port = 0;
};
// Makes a fresh token, binds and runs the accept loop on the thread "zolt-voice".
Result<StartedVoiceReceiver> start_voice_receiver(UtteranceSink sink, VoiceReceiverOptions options = {});

}  // namespace zolt::dictation
