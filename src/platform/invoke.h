// One command call of the page as the bridge hands it over: message, responder, channels.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/json_text.h"
#include "platform/channel.h"

namespace zolt::platform {

// The web view a call came from, as far as the command path needs to know it.
class WebViewHandle {
 public:
  virtual ~WebViewHandle() = default;
  // Whether this is the program's own main web view (the only one that may call commands).
  virtual bool is_main_view() const = 0;
  // The URL of the page loaded in it now; asked on the GUI thread. An error when it cannot say.
  virtual std::expected<std::string, std::string> current_url() = 0;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, its name compared without regard to letter case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Arguments as a JSON object, or the raw bytes of the request body.
struct RawBody {
  std::string bytes;
};
using InvokePayload = std::variant<Json, RawBody>;

struct InvokeMessage {
  std::shared_ptr<WebViewHandle> webview;  // null for calls made inside the program
  std::string command;
  InvokePayload payload = Json::object();
  Headers headers;
  std::shared_ptr<ChannelSink> channels;  // where the call's channels deliver; null drops messages
};

// Answers one call exactly once; later answers are ignored.
class Responder {
 public:
  using Reply = std::function<void(bool ok, Json value)>;
  // Takes an answer already written out; without one, such an answer is read back into a value.
  using TextReply = std::function<void(base::JsonText text)>;

  Responder() = default;
  explicit Responder(Reply reply, TextReply text_reply = {})
      : m_state(std::make_shared<State>(std::move(reply), std::move(text_reply))) {}

  void resolve(Json value) { answer(true, std::move(value)); }
  void reject(Json value) { answer(false, std::move(value)); }
  // A successful answer as JSON text (see base/json_text.h).
  void resolve_text(base::JsonText text) {
    if (!m_state || m_state->used.exchange(true)) return;
    if (m_state->text_reply) {
      m_state->text_reply(std::move(text));
    } else {
      m_state->reply(true, Json::parse(text.text));
    }
  }
  bool answered() const { return !m_state || m_state->used.load(); }

 private:
  struct State {
    State(Reply r, TextReply t) : reply(std::move(r)), text_reply(std::move(t)) {}
    Reply reply;
    TextReply text_reply;
    std::atomic<bool> used{false};
  };

  void answer(bool ok, Json value) {
    if (!m_state || m_state->used.exchange(true)) return;
    m_state->reply(ok, std::move(value));
  }

  std::shared_ptr<State> m_state;
};

struct Invoke {
  InvokeMessage message;
  Responder responder;
};

}  // namespace zolt::platform
