// A file left for an agent to read once (a long message): it goes once the agent has read it and a
// while has passed without another read, or after a day unread, instead of staying for good.
#pragma once

#include <string>

namespace zolt::composer {

// Watches "<folder>/<relative>" on a thread of its own and removes it as above; the file is removed
// only while it is still the file that was watched. Nothing happens when it cannot be watched.
void remove_once_read(const std::string& folder, const std::string& relative);

}  // namespace zolt::composer
