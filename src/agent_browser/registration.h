// Registering an agent program (Claude Code or the Codex CLI) for the browser tools before it starts:
// a fresh bearer token in the registry, and the command-line arguments that lead it to the tool server.
// The token reaches the agent only through its environment (ZOLT_BROWSER_TOKEN).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt {
struct AppState;
}

namespace zolt::agent_browser {

inline constexpr std::string_view kBrowserTokenVariable = "ZOLT_BROWSER_TOKEN";

struct BrowserRegistration {
  std::vector<std::string> args;
  std::string token;
};

// Registers the agent, or answers nothing when it gets no browser tools: the server did not start,
// the user turned the tools off, the agent is neither "claude" nor "codex", the installed Claude Code
// lacks the options, or its configuration file cannot be written. The chat launcher asks for
// `auto_approve`, which lets Codex run the tools without asking.
std::optional<BrowserRegistration> agent_browser_register(AppState& state, std::string_view agent_id,
                                                          std::string_view agent_name, bool auto_approve);

// The folder of the configuration files inside the data directory, and the file name for one port.
std::string browser_mcp_config_folder(const std::string& data_dir);
std::string browser_mcp_config_name(std::uint16_t port);
// The configuration file's content for a server on `port` (two-blank indentation, no final line break).
std::string browser_mcp_config_content(std::uint16_t port);

// Makes sure the file for `port` holds its content (readable by the user alone) and answers its path.
// A file that already holds the same bytes is left alone.
Result<std::string> write_browser_mcp_config(const std::string& folder, std::uint16_t port);

// Claude Code's two arguments: the configuration file and the read-only tools it may run unasked.
std::vector<std::string> claude_browser_args(const std::string& config_path);
// The Codex CLI's configuration arguments (a third one when the tools run without asking).
std::vector<std::string> codex_browser_args(std::uint16_t port, bool auto_approve);

// Deletes configuration files of other ports whose modification lies more than `max_age_s` seconds
// back; every failure skips the entry silently.
void remove_stale_browser_configs(const std::string& data_dir, std::uint16_t own_port,
                                  std::int64_t max_age_s = 172'800);

}  // namespace zolt::agent_browser
