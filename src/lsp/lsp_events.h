// What a language server session reports: messages, log lines and its end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"

namespace zolt::lsp {

struct LspEvent {
  enum class Kind { Message, Log, Exit };
  Kind kind = Kind::Message;
  // The message text or the log line.
  std::string data;
  // The exit code; none when a signal ended the server or its end could not be collected.
  std::optional<std::int32_t> code;

  static LspEvent message(std::string text) { return {Kind::Message, std::move(text), std::nullopt}; }
  static LspEvent log(std::string line) { return {Kind::Log, std::move(line), std::nullopt}; }
  static LspEvent exit(std::optional<std::int32_t> code) { return {Kind::Exit, {}, code}; }
};

// Takes events from the session's reader threads, possibly two at once.
using LspEventSink = std::shared_ptr<const std::function<void(LspEvent)>>;

// {"event": "message"|"log", "data"} or {"event": "exit", "code"}.
Json lsp_event_value(const LspEvent& event);
std::string lsp_event_json(const LspEvent& event);

}  // namespace zolt::lsp
