// A loopback HTTP server of fixture pages for tests with a real web view: files of one folder by name,
// "/download/NAME" as an attachment, anything else 404.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace zolt::test {

class FixturePagesServer {
 public:
  explicit FixturePagesServer(std::string folder);
  ~FixturePagesServer();
  FixturePagesServer(const FixturePagesServer&) = delete;
  FixturePagesServer& operator=(const FixturePagesServer&) = delete;

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path) const;

 private:
  void serve();
  void answer(int client);

  std::string m_folder;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace zolt::test
