/*
 * Looks for a usable Node.js by running candidate programs with --version, and works out the path
 * of the host script. node_resolve walks the candidates in order of preference, passes each
 * regular file to node_version and the printed text to node_major_version, and ends with a path, a
 * problem text or both. The script lookup is separate: application_resource_dir gives the
 * executable's folder, which can serve as the resource folder of exthost_script_path. Nothing is
 * cached, so each call reads the environment and the disk again.
 */
#include "extension_host/node_check.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <vector>

#include "base/process.h"
#include "base/unicode.h"

namespace zolt::extension_host {

namespace {

constexpr const char* kNodeDownloads = "https://nodejs.org/en/download";

// stat follows links, so a link to a Node.js binary counts, while a folder named node does not.
bool node_is_regular_file(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The casts matter where char is signed: a byte of 0x80 or more would compare as negative and be
// trimmed like a control character.
std::string trim_ascii(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return std::string(text);
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> node_candidates(const std::optional<std::string>& given) {
  std::vector<std::string> out;
  if (given) {
    std::string trimmed = trim_ascii(*given);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  if (auto node = env_value("ZOLT_NODE")) out.push_back(*node);
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      // An empty PATH entry means the current folder, so "/usr/bin::/opt" gives /usr/bin/node,
      // node and /opt/node; node_version later runs the bare name as ./node.
      out.push_back(entry.empty() ? std::string("node") : std::string(entry) + "/node");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return out;
}

}  // namespace

Json node_check_json(const NodeCheck& check) {
  Json out = Json::object();
  out["path"] = check.path ? Json(*check.path) : Json(nullptr);
  out["version"] = check.version ? Json(*check.version) : Json(nullptr);
  out["problem"] = check.problem ? Json(*check.problem) : Json(nullptr);
  return out;
}

std::optional<std::string> node_version(const std::string& program, std::int64_t timeout_ms) {
  base::SpawnOptions options;
  // A bare name is meant relative to the current folder here (an empty PATH entry), never looked up.
  options.argv = {program.find('/') == std::string::npos ? "./" + program : program, "--version"};
  auto run = base::run_capture(options, timeout_ms);
  if (!run || run->timed_out) return std::nullopt;
  if (!base::is_valid_utf8(run->out)) return std::nullopt;
  std::string text = trim_ascii(run->out);
  if (text.empty() || text.front() != 'v') return std::nullopt;
  return text;
}

std::optional<unsigned long long> node_major_version(const std::string& version) {
  std::string_view text(version);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  text = text.substr(0, text.find('.'));
  // from_chars takes no plus sign, so one is skipped by hand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned long long major = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
  // Everything before the first dot has to be part of the number: v22.1.0 gives 22, but v20-rc
  // gives none, as does a number too large for the type.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return major;
}

NodeCheck node_resolve(const std::optional<std::string>& given) {
  std::optional<NodeCheck> remembered;
  for (const auto& candidate : node_candidates(given)) {
    if (!node_is_regular_file(candidate)) continue;
    const auto version = node_version(candidate);
    if (!version) continue;
    const std::string path = base::lossy_utf8(candidate);
    const auto major = node_major_version(*version);
    if (major && *major >= kMinNodeMajor) return NodeCheck{path, *version, std::nullopt};
    // An old or unreadable version does not end the search: with v18.19.0 first in PATH and
    // v22.1.0 later, the later one wins. The first such candidate is kept for the problem text in
    // case none qualifies.
    if (!remembered) remembered = NodeCheck{path, *version, std::nullopt};
  }
  if (remembered) {
    remembered->problem = fmt::format(
        "Extensions need Node.js {} or newer; {} is {}. Install a current Node.js from {}, or set extensions.nodePath.",
        kMinNodeMajor, *remembered->path, *remembered->version, kNodeDownloads);
    return *remembered;
  }
  return NodeCheck{std::nullopt, std::nullopt,
                   fmt::format("Extensions run on Node.js, which was not found. Install Node.js from {} (or set "
                               "extensions.nodePath) and restart the extension host.",
                               kNodeDownloads)};
}

std::optional<std::string> application_resource_dir() {
  std::string buffer(4096, '\0');
  // readlink writes no terminator, so the returned length sets the string's size.
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(length));
  const auto slash = buffer.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? std::string("/") : buffer.substr(0, slash);
}

std::string exthost_script_path(const std::optional<std::string>& resource_dir) {
  // The override is returned without a look at the disk, as is the relative path at the end; the
  // two resource folder paths are tested first.
  if (auto script = env_value("ZOLT_EXTHOST_SCRIPT")) return *script;
  if (resource_dir) {
    const std::string beside = *resource_dir + "/exthost/host.cjs";
    if (node_is_regular_file(beside)) return beside;
    const std::string bundled = *resource_dir + "/_up_/exthost/dist/host.cjs";
    if (node_is_regular_file(bundled)) return bundled;
  }
  return "exthost/host.cjs";
}

}  // namespace zolt::extension_host
