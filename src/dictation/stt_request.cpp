/*
 * Sends one recording to a transcription endpoint and sorts what comes back into text, an HTTP
 * failure or a transport failure. stt_request draws a fresh boundary, puts the same one in the
 * header and the body, and makes a single attempt; repeating it or changing the model is left to
 * the caller. An answer that is not JSON counts as a transport failure, while JSON without a text
 * string gives an empty text. Outcomes can then be written as one escaped line for the log.
 */
#include "dictation/stt_request.h"

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/unicode.h"
#include "base/uuid.h"

namespace zolt::dictation {

namespace {

constexpr std::string_view kUserAgent = "ZOLTMIRVA/0.17.2";
// A transcript answer is small; anything near this is not one.
constexpr std::size_t kAnswerCap = 8 * 1024 * 1024;

// The value goes in unescaped, so it must not contain the boundary delimiter. The closing line
// break is needed for the next delimiter to begin on its own line.
void append_field(std::string& body, std::string_view boundary, std::string_view name, std::string_view value) {
  body += "--";
  body += boundary;
  body += "\r\nContent-Disposition: form-data; name=\"";
  body += name;
  body += "\"\r\n\r\n";
  body += value;
  body += "\r\n";
}

// A text in double quotes with quotation marks, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const auto& c : base::code_points(text)) {
    switch (c.value) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (base::is_control_character(c.value)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.value));
        } else {
          out += c.bytes;
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace

std::string stt_boundary() {
  std::string simple;
  // A UUID's text has 36 characters; without its four hyphens 32 remain, and the prefix makes 37,
  // within the 70 that multipart allows.
  for (const char c : base::uuid_v4()) {
    if (c != '-') simple.push_back(c);
  }
  return "zolt-" + simple;
}

std::string stt_multipart_body(std::string_view boundary, std::string_view wav, std::string_view model,
                               const std::optional<std::string>& language) {
  std::string body;
  // The extra 512 bytes are an estimate for the fields and headers, to avoid copying the audio
  // again as the body grows; a longer body still works.
  body.reserve(wav.size() + 512);
  append_field(body, boundary, "model", model);
  append_field(body, boundary, "response_format", "json");
  append_field(body, boundary, "temperature", "0");
  if (language) append_field(body, boundary, "language", *language);
  body += "--";
  body += boundary;
  body += "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"take.wav\"\r\nContent-Type: audio/wav\r\n\r\n";
  body += wav;
  // The two hyphens after this last boundary mark the end of the whole body; without them it would
  // be incomplete.
  body += "\r\n--";
  body += boundary;
  body += "--\r\n";
  return body;
}

SttOutcome stt_request(std::string_view wav, const SttParams& params, std::string_view model) {
  const std::string boundary = stt_boundary();
  base::HttpRequest request;
  request.method = "POST";
  request.url = params.url;
  // The key is trimmed here as well, since a stray line break would otherwise land inside the
  // header.
  request.headers = {
      {"Authorization", "Bearer " + std::string(base::trim_unicode_white_space(params.key))},
      {"Content-Type", "multipart/form-data; boundary=" + boundary},
      {"Accept", "application/json"},
      {"User-Agent", std::string(kUserAgent)},
  };
  request.body = stt_multipart_body(boundary, wav, model, params.language);
  request.connect_timeout = params.connect;
  request.total_timeout = params.total;
  request.max_answer_bytes = kAnswerCap;
  auto answer = base::http_request(request);
  if (!answer) return SttTransport{answer.error().message};
  // Statuses below 400 go on to be read as JSON. A failure body that is not valid UTF-8 is
  // replaced by an empty one, so the status still gets through.
  if (answer->status >= 400) {
    const std::string body = base::is_valid_utf8(answer->body) ? answer->body : std::string();
    return SttStatus{static_cast<std::uint16_t>(answer->status), body};
  }
  Json value;
  try {
    value = Json::parse(answer->body);
  } catch (const Json::exception& error) {
    return SttTransport{std::string("the answer was not read: ") + error.what()};
  }
  // JSON of another shape, such as {"text": null}, ends as the same outcome as an empty
  // transcript.
  if (value.is_object()) {
    const auto text = value.find("text");
    if (text != value.end() && text->is_string()) {
      return SttText{std::string(base::trim_unicode_white_space(text->get<std::string>()))};
    }
  }
  return SttText{};
}

std::string stt_failure_debug(const SttOutcome& outcome) {
  if (const auto* transport = std::get_if<SttTransport>(&outcome)) {
    return "Network(" + debug_quoted(transport->message) + ")";
  }
  if (const auto* status = std::get_if<SttStatus>(&outcome)) {
    return fmt::format("Http({}, {})", status->status, debug_quoted(status->body));
  }
  return "Text(" + debug_quoted(std::get<SttText>(outcome).text) + ")";
}

}  // namespace zolt::dictation
