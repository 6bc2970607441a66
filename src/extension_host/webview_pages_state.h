// The pages of extension webviews that the loopback pages server answers, and that server's port.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zolt::extension_host {

// One registered page: its HTML and the canonical folders (or files) whose files it may fetch.
struct WebviewPage {
  std::string html;
  std::vector<std::string> roots;
};

// The page table, shared by the commands and the server's connection threads. Pages are served under a
// random label of their own, never under the handle the extension host chose: a handle such as
// "webview-1" is easy to guess for any other page on this machine, the label is not.
struct WebviewPages {
  std::mutex lock;
  // label -> page
  std::map<std::string, WebviewPage, std::less<>> pages;
  // handle -> label; a handle set again keeps its label, so the frame's address stays.
  std::map<std::string, std::string, std::less<>> labels;

  // The pages server's port, once it has started; held across the start so that two callers never
  // start two servers.
  std::mutex port_lock;
  std::optional<std::uint16_t> port;
};

}  // namespace zolt::extension_host
