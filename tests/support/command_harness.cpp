/*
 * Builds a headless state and carries a command from its name and arguments through the dispatcher
 * to its answer, blocking the test meanwhile. ok and fails both go through call and add their
 * expectation about the outcome; the audit functions read the database of the same state.
 */
#include "support/command_harness.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/commands.h"
#include "store/audit.h"
#include "store/database.h"
#include "support/eventually.h"
#include "support/git_repo.h"

namespace zolt::test {

CommandHarness::CommandHarness() : table(commands::build_command_table()) {
  use_clean_git_environment();
  auto built = commands::build_headless_state(data.path());
  EXPECT_TRUE(built.has_value());
  // If building fails, the default state from the header stays in place, so the pointer registered
  // next is not null.
  if (built) state = *built;
  states.manage(state);
}

void CommandHarness::open_workspace(std::vector<std::string> roots) {
  // canonical resolves links and throws for a root that does not exist, here before the lock is
  // taken.
  for (auto& root : roots) root = std::filesystem::canonical(root).string();
  std::unique_lock lock(state->workspace_lock);
  state->workspace = std::move(roots);
}

CallAnswer CommandHarness::call(const std::string& name, Json args, std::chrono::milliseconds timeout) {
  AnswerBox box;
  EXPECT_TRUE(core::dispatch_command(make_invoke(name, std::move(args), box, channels), table, context));
  auto answer = box.wait(timeout);
  EXPECT_TRUE(answer.has_value()) << name << " never answered";
  // The box is a local that the responder points to, so work in the runtime has to end before this
  // function returns.
  runtime.wait_idle();
  return answer.value_or(CallAnswer{});
}

Json CommandHarness::ok(const std::string& name, Json args) {
  auto answer = call(name, std::move(args));
  EXPECT_TRUE(answer.ok) << name << ": " << answer.value.dump();
  return answer.value;
}

std::string CommandHarness::fails(const std::string& name, Json args, const std::string& kind) {
  auto answer = call(name, std::move(args));
  EXPECT_FALSE(answer.ok) << name << " answered " << answer.value.dump();
  // Looking up a key with value() throws on JSON that is no object, hence the early return.
  if (answer.ok || !answer.value.is_object()) return answer.value.dump();
  EXPECT_EQ(answer.value.value("kind", ""), kind) << answer.value.dump();
  return answer.value.value("message", "");
}

std::vector<std::string> CommandHarness::audit_rows() {
  auto connection = state->db->lock();
  const auto entries = store::audit_entries(*connection, std::nullopt);
  EXPECT_TRUE(entries.has_value());
  std::vector<std::string> rows;
  if (!entries) return rows;
  auto text = [](const Json& value) { return value.is_null() ? std::string("-") : value.get<std::string>(); };
  for (const auto& entry : *entries) {
    // Inserting at the front reverses the order in which the entries are listed.
    rows.insert(rows.begin(),
                entry["action"].get<std::string>() + "|" + text(entry["target"]) + "|" + text(entry["detail"]));
  }
  return rows;
}

std::vector<std::string> CommandHarness::audit_rows_once(std::size_t count) {
  std::vector<std::string> rows;
  // The assignment inside the condition keeps the latest reading, so giving up still returns the
  // rows found.
  eventually([&] { return (rows = audit_rows()).size() >= count; });
  return rows;
}

}  // namespace zolt::test
