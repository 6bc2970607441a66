/*
 * Publishes how to reach the voice receiver as a JSON file named after the process id, and clears
 * out files left by other runs. Writing sweeps the folder first, creates it if needed, and then
 * puts the record in place through a temporary file beside the final one. The sweep is best
 * effort: a folder that cannot be opened or a file that cannot be removed is passed over.
 */
#include "dictation/voice_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/unique_fd.h"

namespace zolt::dictation {

namespace {

std::optional<std::uint32_t> parse_pid(std::string_view stem) {
  // from_chars accepts no plus sign, so one is dropped here: "+42" gives 42, while "42x", "++42"
  // and "4294967296" give nothing.
  if (stem.starts_with('+')) stem.remove_prefix(1);
  if (stem.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(stem.data(), stem.data() + stem.size(), value);
  if (error != std::errc() || end != stem.data() + stem.size()) return std::nullopt;
  return value;
}

bool process_exists(std::uint32_t pid) {
  // kill takes 0 and negative ids as process groups, so 0 and values too large for a positive
  // pid_t are ruled out first.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
  // Signal 0 only probes; EPERM means that the process exists but may not be signalled by this
  // user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::string voice_discovery_text(const VoiceDiscovery& record) {
  Json json = Json::object();
  json["app"] = "ZOLTMIRVA";
  json["version"] = record.version;
  json["pid"] = record.pid;
  json["port"] = record.port;
  json["token"] = record.token;
  json["path"] = "/voice";
  return json.dump(2);
}

void remove_stale_discovery_files(const std::string& folder, pid_t own_pid) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    bool remove = false;
    if (name.ends_with(".json.tmp")) {
      remove = true;
    } else if (name.ends_with(".json")) {
      // Five is the length of ".json", so "812.json" leaves "812". A stem that is no number yields
      // no pid and the file stays.
      const auto pid = parse_pid(std::string_view(name).substr(0, name.size() - 5));
      remove = pid && *pid != static_cast<std::uint32_t>(own_pid) && !process_exists(*pid);
    }
    if (remove) {
      std::error_code ignored;
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

Result<std::string> write_voice_discovery(const std::string& folder, const VoiceDiscovery& record) {
  // The sweep has to come before the write, since it deletes every "*.json.tmp", this record's own
  // temporary file included.
  remove_stale_discovery_files(folder, static_cast<pid_t>(record.pid));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(errno_error_for_path(error.value(), folder));
  const std::string name = folder + "/" + std::to_string(record.pid);
  const std::string final_path = name + ".json";
  // The token is a credential: the file is created private, never widened afterwards.
  TRY(base::write_file_atomically(final_path, voice_discovery_text(record), {0600, name + ".json.tmp"}));
  return final_path;
}

}  // namespace zolt::dictation
