// Which addresses the main view's frames may be navigated to, besides the program's own pages.
#pragma once

#include <string_view>

namespace zolt::platform {

// A plain-HTTP page on a loopback host: the pages of the program's loopback servers (a webview's
// "<label>.localhost:<port>") and the local servers those pages show in frames of their own (a Simple
// Browser page of "127.0.0.1:<port>"). The host is read from the parsed address, never searched for
// in the text, so a foreign address that merely mentions one is no such page.
bool is_loopback_frame_url(std::string_view url);

}  // namespace zolt::platform
