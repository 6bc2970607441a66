// A headless application state on a fresh data folder, with the program's command table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/commands.h"
#include "core/dispatcher.h"
#include "platform/runtime.h"
#include "platform/state_store.h"
#include "store/database.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace zolt::test {

// Members are destroyed in reverse order, so the context goes before the runtime and the states it
// was built from, and the folder goes last, after the state that keeps its database there.
class StoreCommandTest : public ::testing::Test {
 protected:
  StoreCommandTest() {
    auto built = commands::build_headless_state(dir.path());
    EXPECT_TRUE(built.has_value());
    state = *built;
    states.manage(state);
  }

  // Sends one command through the dispatcher and blocks until it answers. Waiting for the runtime
  // to go idle afterwards means that work the command left on it is done before a test looks at
  // the database.
  CallAnswer call(const std::string& name, Json args) {
    AnswerBox box;
    EXPECT_TRUE(core::dispatch_command(make_invoke(name, std::move(args), box), table, context)) << name;
    auto answer = box.wait();
    EXPECT_TRUE(answer.has_value()) << name << " never answered";
    runtime.wait_idle();
    return answer.value_or(CallAnswer{});
  }

  // The answer of a call that must succeed.
  Json ok(const std::string& name, Json args) {
    const CallAnswer answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args.dump() << " answered " << answer.value.dump();
    return answer.value;
  }

  // The error of a call that must fail.
  Json err(const std::string& name, Json args) {
    const CallAnswer answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << " " << args.dump() << " answered " << answer.value.dump();
    return answer.value;
  }

  static Json error(const char* kind, const std::string& message) { return Json{{"kind", kind}, {"message", message}}; }

  // Gives -1 when the query fails, a number that count(*) cannot return, so a broken query does
  // not pass for an empty table.
  std::int64_t count(const std::string& sql) {
    auto connection = state->db->lock();
    return connection->query_int64(sql).value_or(-1);
  }

  TempDir dir;
  std::shared_ptr<AppState> state;
  core::CommandTable table = commands::build_command_table();
  platform::StateStore states;
  platform::Runtime runtime{"zolt-test"};
  core::CommandContext context{states, runtime};
};

}  // namespace zolt::test
