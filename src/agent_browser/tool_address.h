// The address an agent asks browser_navigate to open, made into a web address or refused in words.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zolt::agent_browser {

// A port alone becomes a localhost address, a local host gets http://, a host name with a full stop
// gets https://; other schemes and texts that are no address are refused with a sentence for the agent.
std::expected<std::string, std::string> normalise_address(std::string_view given);

}  // namespace zolt::agent_browser
