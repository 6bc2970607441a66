// A tiny loopback HTTP server for tests of clients: fixed answers by path, counted requests, and the
// choice of announcing the length or not and of sending the body in slow pieces.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zolt::test {

struct FileAnswer {
  int status = 200;
  std::string body;
  bool announce_length = true;
  std::size_t piece = 0;               // bytes per write; 0 sends all at once
  std::chrono::milliseconds pause{0};  // between pieces
};

class FileServer {
 public:
  FileServer();
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  void set(const std::string& path, FileAnswer answer);
  std::string url(const std::string& path) const;
  // Requests served for `path` so far.
  int hits(const std::string& path);

 private:
  void serve();
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::map<std::string, FileAnswer> m_answers;
  std::map<std::string, int> m_hits;
  std::thread m_thread;
};

}  // namespace zolt::test
