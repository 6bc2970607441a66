// The fake speech-to-text service of tests/fixtures/dictation/fake-stt, started for one test.
#pragma once

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "support/temp_dir.h"

namespace zolt::test {

class FakeStt {
 public:
  // `answers`: "text:…", "status:CODE:BODY", "json:…" or "hang", one per request (the last repeats).
  explicit FakeStt(const std::vector<std::string>& answers) {
    base::SpawnOptions options;
    options.argv = {ZOLT_SOURCE_DIR "/tests/fixtures/dictation/fake-stt", m_dir / "port", m_dir / "requests.log"};
    options.argv.insert(options.argv.end(), answers.begin(), answers.end());
    options.stderr_mode = base::Stdio::Inherit;
    m_process = base::Process::spawn(options).value();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream file(m_dir / "port");
      if (file >> m_port) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the fake speech service did not start");
  }

  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/openai/v1/audio/transcriptions";
  }

  // The requests received so far, oldest first.
  std::vector<Json> requests() const {
    std::vector<Json> lines;
    std::ifstream file(m_dir / "requests.log");
    std::string line;
    while (std::getline(file, line)) lines.push_back(Json::parse(line));
    return lines;
  }

  // The model field of each request.
  std::vector<std::string> models() const {
    std::vector<std::string> names;
    for (const auto& request : requests()) names.push_back(request["fields"].value("model", ""));
    return names;
  }

 private:
  TempDir m_dir;
  std::optional<base::Process> m_process;
  int m_port = 0;
};

}  // namespace zolt::test
