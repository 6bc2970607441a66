#include "browser/page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fstream>
#include <sstream>

namespace zolt::test {

PageServer::PageServer(std::string folder) : m_folder(std::move(folder)) {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  listen(m_listener, 16);
  m_thread = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
  m_stopping = true;
  shutdown(m_listener, SHUT_RDWR);
  m_thread.join();
  close(m_listener);
}

std::string PageServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + (path.starts_with('/') ? "" : "/") + path;
}

void PageServer::serve() {
  // One thread per connection: the browser opens connections it may never use, and one of those must
  // not hold up the pages.
  std::vector<std::thread> clients;
  while (!m_stopping) {
    const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const timeval wake{0, 200'000};  // reads wake up to notice the end of the test
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    clients.emplace_back([this, client] {
      answer(client);
      close(client);
    });
  }
  for (auto& thread : clients) thread.join();
}

void PageServer::answer(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const auto got = recv(client, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !m_stopping) continue;
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  std::istringstream line(head.substr(0, head.find("\r\n")));
  std::string method, target;
  line >> method >> target;
  std::string path = target.substr(0, target.find('?'));
  // "/download/NAME" serves NAME as an attachment, so the page downloads it.
  std::string disposition;
  if (path.starts_with("/download/")) {
    path = path.substr(9);
    disposition = "Content-Disposition: attachment; filename=\"" + path.substr(1) + "\"\r\n";
  }
  std::string body;
  int status = 404;
  // Only plain names of the folder are served.
  if (path.size() > 1 && path.find("..") == std::string::npos && path.find('/', 1) == std::string::npos) {
    std::ifstream file(m_folder + path, std::ios::binary);
    if (file) {
      std::ostringstream content;
      content << file.rdbuf();
      body = content.str();
      status = 200;
    }
  }
  if (status == 404) body = "<!doctype html><title>Missing</title>not here";
  const std::string type = path.ends_with(".js") && status == 200 ? "text/javascript" : "text/html; charset=utf-8";
  const std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                            "\r\nContent-Type: " + type + "\r\nCache-Control: no-store\r\n" + disposition +
                            "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < reply.size()) {
    const auto wrote = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return;
    sent += static_cast<std::size_t>(wrote);
  }
}

}  // namespace zolt::test
