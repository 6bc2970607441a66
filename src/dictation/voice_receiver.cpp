/*
 * Takes spoken commands posted over loopback HTTP and turns the interface's answer into the
 * response. start_voice_receiver binds a port and runs the accept loop on its own thread; the loop
 * screens heads with check_head and passes connections to serve_voice_request, which checks the
 * head again, reads and parses the body and calls offer. offer parks the request under an id until
 * reply delivers an answer or the wait runs out. The shared VoiceReceiverState holds the token and
 * these parked entries, and its locks let offer and reply run on different threads.
 */
#include "dictation/voice_receiver.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "base/app_error.h"
#include "base/code_points.h"
#include "base/json_strict.h"
#include "base/loopback_accept.h"
#include "base/loopback_http.h"
#include "base/loopback_reader.h"
#include "base/loopback_request.h"
#include "base/thread.h"
#include "base/unicode.h"

namespace zolt::dictation {

namespace {

constexpr std::int64_t kSocketTimeoutMs = 10'000;
constexpr std::size_t kDrainLimit = 1'048'576;
constexpr std::size_t kSourceCharacters = 40;
constexpr std::size_t kSaidCharacters = 120;

struct Checked {
  std::optional<std::string_view> refusal;
  std::uint64_t length = 0;
};

// The order of the checks decides which status a client sees: target and method, then host and
// origin, then the token, and only then the body length. A wrong token with an oversized length
// thus gets 401, not 413. The refusal is a view of a string literal, so it stays valid after the
// head is gone.
Checked check_head(const std::vector<std::string>& lines, std::uint16_t port, const std::string& token) {
  Checked checked;
  const auto refuse = [&](std::string_view status) {
    checked.refusal = status;
    return checked;
  };
  const base::RequestTarget request =
      base::request_target(lines.empty() ? std::string_view() : std::string_view(lines.front()));
  const std::string_view method = request.method;
  const std::string_view path = request.target;
  if (path != "/voice") return refuse("404 Not Found");
  if (method != "POST") return refuse("405 Method Not Allowed");

  const auto host = base::header_value(lines, "host");
  if (!host || !base::http_host_is_local(port, *host)) return refuse("403 Forbidden");
  // A web page can reach loopback ports too; whatever a browser sends carries an Origin.
  if (base::header_value(lines, "origin")) return refuse("403 Forbidden");

  const auto authorization = base::header_value(lines, "authorization");
  const auto given = authorization ? base::http_bearer_token(*authorization) : std::nullopt;
  if (!given || !base::tokens_equal(*given, token)) return refuse("401 Unauthorized");

  // The body is read by its declared length alone, so a request with any transfer encoding is
  // turned away.
  if (base::header_value(lines, "transfer-encoding")) return refuse("411 Length Required");
  const auto length = base::declared_length(lines);
  if (length.status == base::LengthStatus::Ambiguous) return refuse("400 Bad Request");
  if (length.status != base::LengthStatus::Given) return refuse("411 Length Required");
  // The limit itself is allowed: 65536 passes and 65537 is refused.
  if (length.value > kVoiceBodyLimit) return refuse("413 Content Too Large");
  checked.length = length.value;
  return checked;
}

// An empty body gets no Content-Type but still a Content-Length of 0, so the client knows that
// nothing follows the head.
std::string reply_text(std::string_view status, std::string_view body = {}) {
  std::string reply = fmt::format("HTTP/1.1 {}\r\n", status);
  if (!body.empty()) reply += "Content-Type: application/json\r\n";
  reply += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", body.size());
  reply += body;
  return reply;
}

void write_reply(int connection, std::string_view status, std::string_view body, std::int64_t drain_ms) {
  (void)base::send_reply_and_drain(connection, reply_text(status, body), kSocketTimeoutMs, drain_ms, kDrainLimit);
}

std::string reply_body(const VoiceReply& reply) {
  Json body = Json::object();
  body["handled"] = reply.handled;
  // The member is left out when there is no answer text, instead of being written as null.
  if (reply.said) body["said"] = first_characters(*reply.said, kSaidCharacters);
  return body.dump();
}

}  // namespace

Json utterance_json(const Utterance& utterance) {
  Json json = Json::object();
  json["id"] = utterance.id;
  json["text"] = utterance.text;
  // A missing source is written as null, so the member is present either way.
  json["source"] = utterance.source ? Json(*utterance.source) : Json();
  return json;
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::string out;
  std::size_t taken = 0;
  for (const auto& point : base::code_points(text)) {
    // With a count of 2, the third character finds `taken` at 2 and ends the loop. Counting code
    // points instead of bytes keeps a multi-byte character whole.
    if (taken++ == count) break;
    out += point.bytes;
  }
  return out;
}

std::optional<std::string> clip_source(const std::optional<std::string>& source) {
  if (!source) return std::nullopt;
  std::string clipped = first_characters(*source, kSourceCharacters);
  // The blank test looks at the clipped text, so a label that starts with 40 spaces counts as none
  // even if words follow. The label that is kept is not trimmed.
  if (base::trim_unicode_white_space(clipped).empty()) return std::nullopt;
  return clipped;
}

std::optional<Offer> parse_offer(std::string_view body) {
  const auto value = base::parse_json_strict(body);
  if (!value || !value->is_object()) return std::nullopt;
  const auto text = value->find("text");
  if (text == value->end() || !text->is_string()) return std::nullopt;
  Offer offer{text->get<std::string>(), std::nullopt};
  // A missing source and a null one mean the same; a source of another type rejects the whole
  // body.
  if (const auto source = value->find("source"); source != value->end() && !source->is_null()) {
    if (!source->is_string()) return std::nullopt;
    offer.source = source->get<std::string>();
  }
  return offer;
}

// Blank text uses up no id and does not reach the sink. The default reply, with `handled` false,
// comes back for blank text, for a sink that is empty or declines, and for a wait that runs out,
// so the caller cannot tell these apart.
VoiceReply VoiceReceiverState::offer(std::string_view text, std::optional<std::string> source,
                                     const UtteranceSink& sink, std::int64_t wait_ms) {
  const std::string_view trimmed = base::trim_unicode_white_space(text);
  if (trimmed.empty()) return {};
  const std::uint64_t id = m_next_id.fetch_add(1);
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard lock(m_mutex);
    // The entry has to be in the map before the sink is called: the answer may arrive on another
    // thread before the sink returns, and reply would then find no one waiting.
    m_pending[id] = pending;
  }
  VoiceReply result;
  if (sink && sink(Utterance{id, std::string(trimmed), std::move(source)})) {
    std::unique_lock lock(pending->mutex);
    // The predicate is tested before sleeping, so an answer that came in before this line is not
    // missed, and a spurious wakeup does not end the wait. Each entry has its own mutex, so
    // waiting here does not hold up other requests.
    if (pending->ready.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                [&] { return pending->answer.has_value(); })) {
      result = *pending->answer;
    }
  }
  std::lock_guard lock(m_mutex);
  // This matters when the sink declined or the wait ran out; after an answer, reply has already
  // removed the entry and the erase does nothing. The entry's lock was released at the end of its
  // block, so the two mutexes are never held together.
  m_pending.erase(id);
  return result;
}

// Lookup and removal happen under one lock, so a second answer for the same id finds nothing and
// gets false. The shared pointer keeps the entry alive here even if the waiting request gives up
// and drops its own.
bool VoiceReceiverState::reply(std::uint64_t id, VoiceReply answer) {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(m_mutex);
    const auto found = m_pending.find(id);
    if (found == m_pending.end()) return false;
    pending = found->second;
    m_pending.erase(found);
  }
  {
    std::lock_guard lock(pending->mutex);
    pending->answer = std::move(answer);
  }
  pending->ready.notify_all();
  return true;
}

// Owns the connection, so each return gives it up. A head that could not be read or a body that
// did not arrive ends without a response; a refused head or an unusable body gets an error status.
void serve_voice_request(base::UniqueFd connection, std::uint16_t port, VoiceReceiverState& state,
                         const UtteranceSink& sink, const VoiceReceiverOptions& options, std::string buffered) {
  const int fd = connection.get();
  if (!base::set_socket_timeouts(fd, kSocketTimeoutMs)) return;
  const auto reply = [&](std::string_view status, std::string_view body = {}) {
    write_reply(fd, status, body, options.drain_ms);
  };

  // The bytes already taken from the socket are handed to the reader first, otherwise the start of
  // the request would be lost.
  base::DeadlineReader reader(fd, std::move(buffered));
  const base::RequestHead head =
      base::read_request_head(reader, kVoiceHeadLimit, base::deadline_in(options.head_deadline_ms));
  if (head.outcome == base::HeadOutcome::Failed) return;
  if (head.outcome == base::HeadOutcome::TooLarge) return reply("431 Request Header Fields Too Large");

  // Besides repeating the screening, this yields the body length that is needed below.
  const Checked checked = check_head(head.lines, port, state.token());
  if (checked.refusal) return reply(*checked.refusal);

  const auto body = base::read_request_body(reader, checked.length, base::deadline_in(options.body_deadline_ms));
  if (!body) return;
  auto offer = parse_offer(*body);
  if (!offer) return reply("400 Bad Request");

  const VoiceReply answer = state.offer(offer->text, clip_source(offer->source), sink, options.reply_wait_ms);
  reply("200 OK", reply_body(answer));
}

base::LoopbackVerdict screen_voice_head(const base::LoopbackConnection& connection, std::uint16_t port,
                                        const VoiceReceiverState& state) {
  return base::screen_http_head(
      connection, kVoiceHeadLimit,
      [&](const std::vector<std::string>& lines) { return check_head(lines, port, state.token()).refusal; },
      [](std::string_view status) { return reply_text(status); });
}

Result<VoiceListener> bind_voice_listener() {
  auto listener = TRY(base::bind_loopback_listener(64));
  return VoiceListener{std::move(listener.fd), listener.port};
}

void voice_accept_loop(base::UniqueFd listener, std::uint16_t port, std::shared_ptr<VoiceReceiverState> state,
                       UtteranceSink sink, VoiceReceiverOptions options) {
  const base::LoopbackLoopOptions loop{.first_byte_ms = options.first_byte_ms,
                                       .head_ms = options.head_deadline_ms,
                                       .head_limit = kVoiceHeadLimit,
                                       .max_pending = options.max_pending,
                                       .max_serving = options.max_connections,
                                       .drain_ms = options.drain_ms,
                                       .drain_limit = kDrainLimit};
  // The lambdas share ownership of the state and keep copies of the sink and options, so these do
  // not depend on this function's own variables. `listener` stays owned here and is lent to the
  // loop as a plain descriptor.
  base::serve_loopback_connections(
      {listener.get()}, "zolt-voice-req", loop, base::http_head_scanner(),
      [port, state, sink, options](base::LoopbackConnection& connection) {
        serve_voice_request(std::move(connection.fd), port, *state, sink, options, std::move(connection.buffered));
        return false;
      },
      [port, state](const base::LoopbackConnection& connection) { return screen_voice_head(connection, port, *state); });
}

Result<StartedVoiceReceiver> start_voice_receiver(UtteranceSink sink, VoiceReceiverOptions options) {
  // Binding happens on the caller's thread, so a failure is returned to the caller and the port is
  // known before the loop starts.
  auto listener = TRY(bind_voice_listener());
  const std::uint16_t port = listener.port;
  auto state = std::make_shared<VoiceReceiverState>(base::new_loopback_token());
  // The descriptor is shared between this function and the thread's lambda until the thread moves
  // it out; if the thread cannot be started, it is released with the last pointer.
  auto fd = std::make_shared<base::UniqueFd>(std::move(listener.fd));
  TRY(base::start_thread("zolt-voice", [fd, port, state, sink = std::move(sink), options]() mutable {
    voice_accept_loop(std::move(*fd), port, state, std::move(sink), options);
  }));
  return StartedVoiceReceiver{state, port};
}

}  // namespace zolt::dictation
