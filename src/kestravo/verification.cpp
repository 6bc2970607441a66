/*
 * Converts a Verification to its JSON object and back. Reading has two layers: stored text is
 * parsed first and the resulting value goes to the value reader, so both entry points apply the
 * same field checks.
 */
#include "kestravo/verification.h"

#include <fmt/format.h>

#include "base/json_convert.h"
#include "kestravo/detail/stored_json.h"

namespace zolt::kestravo {

Json verification_to_json(const Verification& v) {
  Json out = Json::object();
  out["startedMs"] = v.startedMs;
  out["durationMs"] = v.durationMs;
  out["exitCode"] = optional_json(v.exitCode);
  out["timedOut"] = v.timedOut;
  out["passed"] = v.passed;
  out["output"] = v.output;
  return out;
}

std::expected<Verification, std::string> verification_from_json_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct Verification"));
  Verification v;
  auto started = base::json_field<std::uint64_t>(value, "startedMs");
  if (!started) return std::unexpected(started.error());
  auto duration = base::json_field<std::uint64_t>(value, "durationMs");
  if (!duration) return std::unexpected(duration.error());
  // Two layers: the outer result says whether the field could be read, the inner optional whether
  // there was a code, so a run without an exit status is no error.
  auto exit_code = base::json_field<std::optional<std::int32_t>>(value, "exitCode");
  if (!exit_code) return std::unexpected(exit_code.error());
  auto timed_out = base::json_field<bool>(value, "timedOut");
  if (!timed_out) return std::unexpected(timed_out.error());
  auto passed = base::json_field<bool>(value, "passed");
  if (!passed) return std::unexpected(passed.error());
  auto output = base::json_field<std::string>(value, "output");
  if (!output) return std::unexpected(output.error());
  // Filled only after all six reads succeeded: the caller gets a whole record or the error of the
  // first bad field.
  v.startedMs = *started;
  v.durationMs = *duration;
  v.exitCode = *exit_code;
  v.timedOut = *timed_out;
  v.passed = *passed;
  v.output = std::move(*output);
  return v;
}

std::expected<Verification, std::string> verification_from_json(std::string_view text) {
  auto value = detail::parse_stored_json(text);
  if (!value) return std::unexpected(value.error());
  return verification_from_json_value(*value);
}

}  // namespace zolt::kestravo
