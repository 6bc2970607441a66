/*
 * Runs a Python HTTP server as a child process and learns its port from the first line it prints.
 * Packages reach the server as files written into its root folder, while faults, the request log
 * and its reset go through round_trip as HTTP requests to control paths, which need that port. If
 * the start fails, the port stays 0 and a test expectation reports it. zip_bytes uses none of this
 * state; it builds an archive in memory for add_vsix.
 */
#include "fake_registry.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>

#include "support/loopback_client.h"

namespace zolt::extensions::test {

namespace {

// One line of the fixture's standard output; the machine may be slow to start Python.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 200) {
    pollfd p{fd, POLLIN, 0};
    // The 30 seconds apply to each byte, not to the whole line. A timeout, an error or the end of
    // the pipe returns what has been read so far, possibly nothing.
    if (::poll(&p, 1, 30000) <= 0) break;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

}  // namespace

FakeRegistry::FakeRegistry() {
  base::SpawnOptions options;
  options.argv = {"python3", std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/openvsx/fake-openvsx", root.path()};
  options.stdout_mode = base::Stdio::Pipe;
  options.stderr_mode = base::Stdio::Inherit;
  auto started = base::Process::spawn(options);
  EXPECT_TRUE(started.has_value()) << "python3 could not be started";
  // ASSERT macros cannot be used in a constructor, so the way out is written by hand. m_process
  // stays empty and the destructor then has nothing to stop.
  if (!started) return;
  m_process.emplace(std::move(*started));
  const std::string line = read_line(m_process->stdout_pipe().get());
  EXPECT_FALSE(line.empty()) << "the fake registry did not say its port";
  if (!line.empty()) m_port = static_cast<std::uint16_t>(std::stoi(line));
}

FakeRegistry::~FakeRegistry() {
  if (!m_process) return;
  m_process->kill_group(SIGTERM);
  // Five seconds to end on SIGTERM, then it is killed.
  if (!m_process->wait_for(5000)) m_process->kill_group(SIGKILL);
}

std::string FakeRegistry::origin() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

void FakeRegistry::catalogue(const Json& entries) {
  root.write("catalogue.json", entries.dump());
}

void FakeRegistry::add_vsix(const std::string& file_name, const std::map<std::string, std::string>& entries) {
  root.write(file_name, zip_bytes(entries));
}

std::string FakeRegistry::round_trip(const std::string& method, const std::string& path, const std::string& body) {
  const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string answer = zolt::test::loopback_round_trip(m_port, request);
  EXPECT_TRUE(answer.starts_with("HTTP/1.")) << answer;
  const std::size_t head_end = answer.find("\r\n\r\n");
  return head_end == std::string::npos ? std::string() : answer.substr(head_end + 4);
}

void FakeRegistry::faults(const Json& faults) {
  round_trip("POST", "/_control/faults", faults.dump());
}

void FakeRegistry::reset() {
  round_trip("POST", "/_control/reset");
}

std::vector<std::string> FakeRegistry::requests() {
  // The last argument turns exceptions off: an answer that is not JSON becomes a discarded value,
  // which fails the array check below.
  const Json parsed = Json::parse(round_trip("GET", "/_control/requests"), nullptr, false);
  EXPECT_TRUE(parsed.is_array());
  std::vector<std::string> out;
  if (!parsed.is_array()) return out;
  for (const auto& path : parsed) out.push_back(path.get<std::string>());
  return out;
}

std::string zip_bytes(const std::map<std::string, std::string>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  if (!archive) return {};
  // zip_close gives up the archive's reference to the buffer. This extra one keeps the bytes
  // readable afterwards and is returned by zip_source_free at the end.
  zip_source_keep(buffer);
  for (const auto& [name, bytes] : entries) {
    // The 0 leaves ownership with the caller. libzip reads the bytes only when the archive is
    // closed, so entries must stay alive until then.
    zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    EXPECT_GE(zip_file_add(archive, name.c_str(), data, ZIP_FL_OVERWRITE), 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  std::string out;
  zip_stat_t stat;
  if (zip_source_open(buffer) == 0 && zip_source_stat(buffer, &stat) == 0) {
    out.resize(stat.size);
    zip_source_read(buffer, out.data(), stat.size);
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

}  // namespace zolt::extensions::test
