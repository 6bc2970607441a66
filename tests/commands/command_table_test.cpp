/*
 * Checks the table that build_command_table returns against the name lists in core/command_names.
 * The first test walks the registered commands and asserts on name, duplicates and mode, then
 * walks the full name list the other way to print names that have no registration. The second test
 * checks the lists themselves, on which the first relies.
 */
#include "commands/commands.h"

#include <gtest/gtest.h>

#include <set>

#include "core/command_names.h"

namespace zolt {
namespace {

TEST(CommandTable, RegistersOnlyKnownNamesEachOnceInTheirMode) {
  const auto table = commands::build_command_table();
  std::set<std::string> registered;
  for (const auto& command : table.commands()) {
    EXPECT_TRUE(core::is_known_command_name(command.name)) << "not a command of the interface: " << command.name;
    // insert reports false in second when the name is already in the set, so a repeated
    // registration fails here.
    EXPECT_TRUE(registered.insert(command.name).second) << "registered twice: " << command.name;
    const bool in_handler = core::is_in_handler_command_name(command.name);
    EXPECT_EQ(command.mode == core::CommandMode::InHandler, in_handler) << command.name;
  }
  // Runs in the dispatcher itself, never through the table.
  EXPECT_FALSE(registered.contains("github_connect_cancel"));

  std::string missing;
  std::size_t count = 0;
  for (const auto name : core::kAllCommandNames) {
    // The dispatcher's own command is skipped, or it would be printed as having no body.
    if (name == "github_connect_cancel" || registered.contains(std::string(name))) continue;
    missing += " " + std::string(name);
    ++count;
  }
  if (count) std::printf("commands without a body yet (%zu):%s\n", count, missing.c_str());
}

TEST(CommandTable, NameListHasEveryInterfaceCommandOnce) {
  const std::set<std::string_view> unique(core::kAllCommandNames.begin(), core::kAllCommandNames.end());
  EXPECT_EQ(unique.size(), core::kAllCommandNames.size());
  for (const auto name : core::kInHandlerCommandNames) EXPECT_TRUE(unique.contains(name)) << name;
}

}  // namespace
}  // namespace zolt
