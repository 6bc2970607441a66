/*
 * Turns dictation events, sound levels and the status into JSON for the interface, and finds out
 * whether a named program is running. The search walks the process list and compares each short
 * command name with the wanted one, which an environment variable can replace. The status builder
 * does not search itself: the running flag arrives already filled in.
 */
#include "dictation/status.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "base/code_points.h"
#include "base/proc_stat.h"
#include "base/unicode.h"

namespace zolt::dictation {

namespace {

constexpr std::string_view kVexmurProcess = "vexmur.exe";

// Folds only A to Z, whatever the locale, so "VEXMUR.EXE" matches "vexmur.exe" while bytes outside
// ASCII must be identical.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The kernel's short command name of a process, or nothing when it is gone.
std::optional<std::string> process_name(pid_t pid) {
  // A process can end between the listing and this open, and then the open or the read fails and
  // gives nothing. The kernel keeps at most 15 bytes of an ordinary process's name here;
  // "vexmur.exe" takes 10.
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!file || !std::getline(file, name)) return std::nullopt;
  return base::lossy_utf8(name);
}

}  // namespace

Json dictation_event_json(const DictationEvent& event) {
  Json json = Json::object();
  json["take"] = event.take;
  json["phase"] = phase_name(event.phase);
  json["trigger"] = trigger_name(event.trigger);
  // An absent value leaves its key out rather than writing null.
  if (event.text) json["text"] = *event.text;
  if (event.reason) json["reason"] = failure_name(*event.reason);
  if (event.message) json["message"] = *event.message;
  return json;
}

Json dictation_level_json(std::uint64_t take, float level) {
  Json json = Json::array();
  json.push_back(take);
  // JSON has no form for NaN or infinity; the null keeps the array at two elements.
  if (!std::isfinite(level)) {
    json.push_back(nullptr);
    return json;
  }
  // Half away from zero on the thousandths, multiplied in single precision (so 0.4125 gives 0.413), and
  // sent as the shortest decimal of the result rather than of its float (0.412, not 0.41200000047…).
  const float thousandths = std::round(level * 1000.0f);
  json.push_back(static_cast<double>(thousandths) / 1000.0);
  return json;
}

std::string vexmur_process_name() {
  const char* value = std::getenv("ZOLT_VEXMUR_PROCESS");
  if (value && base::is_valid_utf8(value) && !base::trim_unicode_white_space(value).empty()) return value;
  return std::string(kVexmurProcess);
}

bool process_running(std::string_view name) {
  // The list is a snapshot, so an entry whose name can no longer be read is passed over and the
  // search goes on.
  for (const pid_t pid : base::list_proc_pids()) {
    const auto found = process_name(pid);
    if (found && equal_ignoring_ascii_case(*found, name)) return true;
  }
  return false;
}

bool vexmur_running() {
  return process_running(vexmur_process_name());
}

Json dictation_status_json(const DictationStatus& status) {
  Json json = Json::object();
  json["listening"] = status.listening;
  json["working"] = status.working;
  json["take"] = status.take;
  json["hasKey"] = status.has_key;
  json["vexmurHasKey"] = status.vexmur_has_key;
  json["vexmurRunning"] = status.vexmur_running;
  json["hotkey"] = status.hotkey;
  json["hotkeyAvailable"] = status.hotkey_available;
  json["dictionary"] = status.dictionary;
  return json;
}

}  // namespace zolt::dictation
