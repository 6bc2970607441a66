// The loopback stand-in for the model services (tests/fixtures/model_api/fake-model-api), run for one
// test, with the log of the model requests the agent programs sent it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/process.h"

namespace zolt::real_agents::test {

class FakeModelApi {
 public:
  FakeModelApi();
  ~FakeModelApi();
  FakeModelApi(const FakeModelApi&) = delete;
  FakeModelApi& operator=(const FakeModelApi&) = delete;

  std::uint16_t port() const { return m_port; }
  // "http://127.0.0.1:<port>".
  std::string origin() const;
  // Every model request so far, oldest first: {path, model, effort, stream, text, history, toolResult}.
  Json requests();
  // The model requests whose newest user text contains `words`.
  Json requests_with(const std::string& words);

 private:
  std::optional<base::Process> m_process;
  std::uint16_t m_port = 0;
};

}  // namespace zolt::real_agents::test
