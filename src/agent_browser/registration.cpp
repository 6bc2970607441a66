/*
 * Gives an agent program its way to the browser tools: command-line arguments plus a fresh token
 * entered in the shared registry. agent_browser_register checks the port and the user's setting,
 * then builds the arguments; Codex needs nothing else, while Claude Code also needs a
 * configuration file on disk. The token is entered last, so a launch that is turned down leaves no
 * registry entry behind. The detected agents and the registry each have their own lock, and this
 * code does not hold both at once.
 */
#include "agent_browser/registration.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "agent_browser/agent_browser_state.h"
#include "agent_browser/tool_catalogue.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "base/loopback_http.h"
#include "base/stale_files.h"
#include "base/unicode.h"
#include "base/untrusted_file.h"
#include "base/uuid.h"
#include "core/app_state.h"

namespace zolt::agent_browser {

namespace {

// These two parts build the file name and are also handed to the stale-file removal, so both uses
// must keep the same values.
constexpr std::string_view kFilePrefix = "zoltmirva-browser-";
constexpr std::string_view kFileSuffix = ".json";
// Far above the few hundred bytes the file holds; anything larger is not ours and gets rewritten.
constexpr std::uint64_t kConfigReadCap = 64 * 1024;

// These names end up in Claude Code's --allowedTools argument. The tool catalogue marks read-only
// tools separately, so a new one needs an entry in both places.
constexpr std::string_view kReadOnlyTools[] = {"browser_snapshot", "browser_wait", "browser_screenshot",
                                               "browser_console"};

// The options the installed Claude Code lacks, from the last detection; none known when it has not run.
std::vector<std::string> claude_missing_options(AppState& state) {
  std::lock_guard lock(state.detected_agents_lock);
  if (!state.detected_agents) return {};
  for (const auto& detection : *state.detected_agents) {
    // The list is returned as a copy, so the caller can go on reading it after the lock is
    // released.
    if (detection.id == "claude" && detection.flag_check) return detection.flag_check->missing;
  }
  return {};
}

bool lacks(const std::vector<std::string>& missing, std::string_view option) {
  return std::find(missing.begin(), missing.end(), option) != missing.end();
}

}  // namespace

std::string browser_mcp_config_folder(const std::string& data_dir) {
  return data_dir + "/mcp";
}

std::string browser_mcp_config_name(std::uint16_t port) {
  return fmt::format("{}{}{}", kFilePrefix, port, kFileSuffix);
}

// The bytes must come out the same for the same port, because write_browser_mcp_config compares
// them with the file to decide whether to write.
std::string browser_mcp_config_content(std::uint16_t port) {
  // The token stays out of the file: Claude Code puts the agent's own variable in its place.
  SortedJson server = SortedJson::object();
  // Doubled braces print as single ones, so the value reads "Bearer ${ZOLT_BROWSER_TOKEN}".
  server["headers"] = SortedJson{{"Authorization", fmt::format("Bearer ${{{}}}", kBrowserTokenVariable)}};
  server["type"] = "http";
  server["url"] = fmt::format("http://127.0.0.1:{}/mcp", port);
  SortedJson servers = SortedJson::object();
  servers[std::string(kBrowserServerName)] = std::move(server);
  return SortedJson{{"mcpServers", std::move(servers)}}.dump(2);
}

Result<std::string> write_browser_mcp_config(const std::string& folder, std::uint16_t port) {
  const std::string path = folder + "/" + browser_mcp_config_name(port);
  const std::string content = browser_mcp_config_content(port);
  // A file that yields no content or holds other bytes falls through to the rewrite; a failed read
  // is not an error here.
  if (auto existing = base::read_untrusted_file(path, kConfigReadCap); existing && *existing == content) return path;

  std::error_code error;
  // A folder that already exists does not set the error code, so only a real failure ends the
  // call.
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(AppError::io(IoError::from_errno(error.value())));
  // Launches at once write the same bytes, each under its own temporary name; the rename means an
  // agent starting meanwhile never reads a half-written file.
  const base::AtomicWriteOptions options{.mode = 0600,
                                         .temp_path = fmt::format("{}.{}.tmp", path, base::random_hex(8))};
  TRY(base::write_file_atomically(path, content, options));
  return path;
}

std::vector<std::string> claude_browser_args(const std::string& config_path) {
  std::string allowed;
  // The names are joined by commas into one argument, each in the form mcp__SERVER__TOOL, with no
  // comma before the first.
  for (const auto tool : kReadOnlyTools) {
    if (!allowed.empty()) allowed += ',';
    allowed += fmt::format("mcp__{}__{}", kBrowserServerName, tool);
  }
  return {"--mcp-config=" + config_path, "--allowedTools=" + allowed};
}

// Works without a file, since each --config argument sets one value. The arguments carry the name
// of the token's variable, not the token, so the caller has to put the token into the agent's
// environment.
std::vector<std::string> codex_browser_args(std::uint16_t port, bool auto_approve) {
  std::vector<std::string> args = {
      fmt::format("--config=mcp_servers.{}.url=http://127.0.0.1:{}/mcp", kBrowserServerName, port),
      fmt::format("--config=mcp_servers.{}.bearer_token_env_var={}", kBrowserServerName, kBrowserTokenVariable)};
  if (auto_approve) {
    args.push_back(fmt::format("--config=mcp_servers.{}.default_tools_approval_mode=approve", kBrowserServerName));
  }
  return args;
}

std::optional<BrowserRegistration> agent_browser_register(AppState& state, std::string_view agent_id,
                                                          std::string_view agent_name, bool auto_approve) {
  AgentBrowserState& browser = *state.agent_browser;
  const auto port = browser.port.get();
  if (!port) return std::nullopt;
  if (!browser_agent_control(state)) return std::nullopt;

  std::vector<std::string> args;
  if (agent_id == "codex") {
    args = codex_browser_args(*port, auto_approve);
  } else if (agent_id == "claude") {
    const auto missing = claude_missing_options(state);
    // When no detection has run the list is empty, so this check passes and the launch goes ahead
    // with both options.
    if (lacks(missing, "--mcp-config") || lacks(missing, "--allowedTools")) return std::nullopt;
    auto path = write_browser_mcp_config(browser_mcp_config_folder(state.data_dir), *port);
    if (!path) return std::nullopt;
    args = claude_browser_args(*path);
  } else {
    return std::nullopt;
  }

  // Each registration gets its own token, so two launches of the same agent have separate entries.
  BrowserRegistration registration{std::move(args), base::new_loopback_token()};
  AgentBrowserEntry entry;
  entry.token = registration.token;
  entry.name = std::string(agent_name);
  entry.agent = std::string(agent_id);
  {
    std::lock_guard lock(browser.registry_lock);
    browser.registry.insert_or_assign(entry.token, std::move(entry));
  }
  return registration;
}

// An unchanged configuration file is not rewritten and keeps its old modification time, so age
// alone could mark the file of a running server as stale. Its name is passed along for that
// reason.
void remove_stale_browser_configs(const std::string& data_dir, std::uint16_t own_port, std::int64_t max_age_s) {
  base::remove_stale_files(browser_mcp_config_folder(data_dir), kFilePrefix, kFileSuffix,
                           browser_mcp_config_name(own_port), max_age_s);
}

}  // namespace zolt::agent_browser
