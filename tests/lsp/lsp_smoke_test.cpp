// One start of each real language server installed on the machine (clangd, pylsp): it answers
// "initialize" through a session, and ends when told to exit.
#include <gtest/gtest.h>

#include "base/json.h"
#include "core/child_environment.h"
#include "lsp/lsp_lookup.h"
#include "lsp/lsp_spawn.h"
#include "lsp_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::lsp {
namespace {

// For each catalogue id given as a parameter, the test looks the program up on the machine's own
// PATH and skips if there is none. Otherwise it goes through initialize, shutdown and exit in that
// order and waits for the exit event.
class RealServer : public ::testing::TestWithParam<const char*> {};

TEST_P(RealServer, AnswersInitializeAndExits) {
  test::ScopedEnv env;
  // A folder named in this variable would be searched before PATH and could hold some other
  // program.
  env.unset("ZOLT_LSP_PATH");
  test::TempDir dir;
  dir.write("main.c", "int main(void) { return 0; }\n");
  const auto info = lsp_resolve_command(*find_lsp_server(GetParam()), std::nullopt);
  if (!info.command) GTEST_SKIP() << info.name << " is not installed";
  auto registry = std::make_shared<LspRegistry>();
  test::RecordingLspSink sink;
  const auto started = lsp_spawn(registry, info, dir.path(), sink.sink(), core::child_environment());
  ASSERT_TRUE(started) << app_error_message(started.error());
  const Json initialize = {
      {"jsonrpc", "2.0"},
      {"id", 1},
      {"method", "initialize"},
      {"params", {{"processId", nullptr}, {"rootUri", "file://" + dir.path()}, {"capabilities", Json::object()}}}};
  ASSERT_TRUE(lsp_send(*registry, started->session, initialize.dump()));
  Json answer;
  ASSERT_TRUE(sink.wait_for(
      [&](const auto& events) {
        for (const auto& event : events) {
          if (event.kind != LspEvent::Kind::Message) continue;
          // Parsing without exceptions gives a discarded value on bad input, which is not an
          // object and is passed over.
          const Json message = Json::parse(event.data, nullptr, false);
          // A server may send notifications before its answer, so the answer is picked by id; a
          // message without one counts as 0.
          if (message.is_object() && message.value("id", 0) == 1) answer = message;
        }
        return !answer.is_null();
      },
      std::chrono::seconds(60)));
  EXPECT_TRUE(answer["result"]["capabilities"].is_object());
  ASSERT_TRUE(lsp_send(*registry, started->session, R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})"));
  ASSERT_TRUE(lsp_send(*registry, started->session, R"({"jsonrpc":"2.0","method":"exit"})"));
  // No exit code is checked, as real servers may differ in it.
  const auto exit = sink.wait_exit();
  ASSERT_TRUE(exit);
  lsp_stop_all(*registry);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServer, ::testing::Values("cpp", "python"),
                         [](const auto& each) { return std::string(each.param); });

}  // namespace
}  // namespace zolt::lsp
