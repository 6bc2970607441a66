#include "browser/page_log_reports.h"

#include <charconv>
#include <cstdint>

#include "base/json_member.h"
#include "browser/page_log_lines.h"

namespace zolt::browser {

namespace {

std::string text_or_empty(const Json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A signed decimal integer with an optional sign and at least one digit, nothing else.
std::optional<std::int64_t> strict_integer(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// 1-based number from the report made 0-based; below 0 reads as 0.
std::int64_t zero_based(const Json* value) {
  if (!value || !value->is_number_integer()) return 0;
  const std::int64_t number = value->is_number_unsigned()
                                  ? static_cast<std::int64_t>(value->get<std::uint64_t>() & INT64_MAX)
                                  : value->get<std::int64_t>();
  return number - 1 < 0 ? 0 : number - 1;
}

// Re-applies the page side's cut of 4000 UTF-16 units to a text.
std::string cut_report_text(const std::string& text) {
  return trim_page_value(Json(text)).get<std::string>();
}

PageRecord exception_record(const Json& report) {
  Json details = Json::object();
  const Json* text = json_member(report, "text");
  details["text"] = text && text->is_string() ? text->get<std::string>() : std::string("Uncaught");
  Json exception = Json::object();
  exception["description"] = cut_report_text(text_or_empty(json_member(report, "description")));
  details["exception"] = std::move(exception);
  details["url"] = text_or_empty(json_member(report, "url"));
  details["lineNumber"] = zero_based(json_member(report, "line"));
  details["columnNumber"] = zero_based(json_member(report, "col"));
  Json params = Json::object();
  params["exceptionDetails"] = std::move(details);
  return {"Runtime.exceptionThrown", std::move(params)};
}

std::optional<PageRecord> console_record(const Json& report) {
  const std::string level = text_or_empty(json_member(report, "level"));
  std::string type;
  if (level == "error") type = "error";
  if (level == "warn") type = "warning";
  if (level == "assert") type = "assert";
  if (type.empty()) return std::nullopt;
  const Json* args = json_member(report, "args");
  if (!args || !args->is_array()) return std::nullopt;
  Json out_args = Json::array();
  for (std::size_t i = 0; i < args->size() && i < kPageReportArgs; ++i) {
    const Json& arg = (*args)[i];
    if (!arg.is_string()) continue;
    Json entry = Json::object();
    entry["type"] = "string";
    entry["value"] = cut_report_text(arg.get<std::string>());
    out_args.push_back(std::move(entry));
  }
  Json frames = Json::array();
  if (auto frame = stack_line_frame(text_or_empty(json_member(report, "at")))) frames.push_back(std::move(*frame));
  Json params = Json::object();
  params["type"] = type;
  params["args"] = std::move(out_args);
  Json stack = Json::object();
  stack["callFrames"] = std::move(frames);
  params["stackTrace"] = std::move(stack);
  return PageRecord{"Runtime.consoleAPICalled", std::move(params)};
}

}  // namespace

std::optional<Json> stack_line_frame(std::string_view line) {
  const auto at = line.rfind('@');
  std::string_view rest = trim(at == std::string_view::npos ? line : line.substr(at + 1));
  const auto column_colon = rest.rfind(':');
  if (column_colon == std::string_view::npos) return std::nullopt;
  const auto line_colon = rest.substr(0, column_colon).rfind(':');
  if (line_colon == std::string_view::npos) return std::nullopt;
  const auto line_number = strict_integer(rest.substr(line_colon + 1, column_colon - line_colon - 1));
  const auto column_number = strict_integer(rest.substr(column_colon + 1));
  const std::string_view address = rest.substr(0, line_colon);
  if (!line_number || !column_number || address.find("://") == std::string_view::npos) return std::nullopt;
  Json frame = Json::object();
  frame["url"] = std::string(address);
  frame["lineNumber"] = *line_number - 1;
  frame["columnNumber"] = *column_number - 1;
  return frame;
}

std::optional<PageRecord> page_report_record(std::string_view report) {
  if (report.size() > kPageReportBytes) return std::nullopt;
  const Json parsed = Json::parse(report, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const std::string kind = text_or_empty(json_member(parsed, "kind"));
  if (kind == "exception") return exception_record(parsed);
  if (kind == "console") return console_record(parsed);
  return std::nullopt;
}

}  // namespace zolt::browser
