// One take sent to the speech-to-text service: a multipart/form-data POST to an OpenAI-compatible
// transcription endpoint, and its answer sorted into text, an HTTP failure or a transport failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zolt::dictation {

struct SttParams {
  std::string url;
  std::string key;  // empty when there is none
  std::optional<std::string> language;
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds total{35000};
};

struct SttText {
  std::string text;
  bool operator==(const SttText&) const = default;
};
struct SttStatus {
  std::uint16_t status = 0;
  std::string body;
  bool operator==(const SttStatus&) const = default;
};
struct SttTransport {
  std::string message;
  bool operator==(const SttTransport&) const = default;
};
using SttOutcome = std::variant<SttText, SttStatus, SttTransport>;

inline constexpr std::string_view kFirstModel = "whisper-large-v3";
inline constexpr std::string_view kFallbackModel = "whisper-large-v3-turbo";

// The multipart body for one request with its boundary.
std::string stt_multipart_body(std::string_view boundary, std::string_view wav, std::string_view model,
                               const std::optional<std::string>& language);

// A fresh boundary: "zolt-" and 32 random hexadecimal digits.
std::string stt_boundary();

// Sends the request and classifies the answer; never fails otherwise.
SttOutcome stt_request(std::string_view wav, const SttParams& params, std::string_view model);

// The failure as the dictation log writes it: Network("…") or Http(429, "…").
std::string stt_failure_debug(const SttOutcome& outcome);

}  // namespace zolt::dictation
