/*
 * Starts the Python fake model service as a child process, learns its port from the first line it
 * prints, and reads its request log over loopback HTTP. The constructor must get that line before
 * the origin or the log is of use. The destructor ends the child's process group.
 */
#include "real_agents/fake_model_api.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "support/loopback_client.h"

namespace zolt::real_agents::test {

namespace {

// One line of the fixture's standard output; a busy machine may be slow to start Python.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 200) {
    pollfd p{fd, POLLIN, 0};
    // The 30 seconds apply to each byte, not the whole line. A timeout, error or end of file
    // returns what was read so far.
    if (::poll(&p, 1, 30000) <= 0) break;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

}  // namespace

FakeModelApi::FakeModelApi() {
  base::SpawnOptions options;
  options.argv = {"python3", std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/model_api/fake-model-api"};
  options.stdout_mode = base::Stdio::Pipe;
  options.stderr_mode = base::Stdio::Inherit;
  auto started = base::Process::spawn(options);
  EXPECT_TRUE(started.has_value()) << "python3 could not be started";
  // A failed start leaves m_process empty and the port 0; the destructor checks for that.
  if (!started) return;
  m_process.emplace(std::move(*started));
  const std::string line = read_line(m_process->stdout_pipe().get());
  EXPECT_FALSE(line.empty()) << "the fake model service did not say its port";
  if (!line.empty()) m_port = static_cast<std::uint16_t>(std::stoi(line));
}

FakeModelApi::~FakeModelApi() {
  if (!m_process) return;
  m_process->kill_group(SIGTERM);
  // SIGKILL follows only if the service outlives SIGTERM by five seconds.
  if (!m_process->wait_for(5000)) m_process->kill_group(SIGKILL);
}

std::string FakeModelApi::origin() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

Json FakeModelApi::requests() {
  const std::string answer = zolt::test::loopback_round_trip(
      m_port, "GET /_control/requests HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) return Json::array();
  // With exceptions off, a malformed body gives a discarded value, which becomes an empty array
  // below. An empty log can therefore also mean a failed read.
  Json parsed = Json::parse(answer.substr(head_end + 4), nullptr, false);
  return parsed.is_array() ? parsed : Json::array();
}

Json FakeModelApi::requests_with(const std::string& words) {
  Json out = Json::array();
  for (const auto& request : requests()) {
    if (request.value("text", "").find(words) != std::string::npos) out.push_back(request);
  }
  return out;
}

}  // namespace zolt::real_agents::test
