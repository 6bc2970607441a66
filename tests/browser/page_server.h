// A loopback HTTP server of the fixture pages in one folder, for the pane tests: files by plain name,
// "/download/NAME" as an attachment, anything else 404.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace zolt::test {

class PageServer {
 public:
  explicit PageServer(std::string folder);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // http://127.0.0.1:PORT/ followed by `path` (with or without its leading "/").
  std::string url(const std::string& path) const;

 private:
  void serve();
  void answer(int client);

  std::string m_folder;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

}  // namespace zolt::test
