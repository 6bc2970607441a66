// A migrated database file and a few planner rows for the store tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kestravo/store.h"
#include "store/db_open.h"
#include "support/temp_dir.h"

namespace zolt::kestravo::test {

// Gives each store test its own database file in a temporary directory, with builders for missions
// and planned tasks and short helpers for raw SQL. Tests write through the store functions and use
// the SQL helpers to look at the rows or to force them into states the store would refuse.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : db(store::db_open(dir.path() + "/zolt.db").value()) {}

  static KestravoMission mission(const std::string& id, MissionState state = MissionState::Ready,
                                 std::uint64_t created = 100, const std::string& folder = "/w/project") {
    KestravoMission m;
    m.id = id;
    m.repoRoot = folder;
    m.folder = folder;
    m.objective = "objective of " + id;
    m.state = state;
    m.planner = "claude";
    m.worker = "codex";
    m.maxParallel = 2;
    m.maxRounds = 2;
    m.verifyCommand = "make check";
    m.verifyTimeoutSecs = 300;
    m.createdMs = created;
    m.updatedMs = created;
    return m;
  }

  void insert(const KestravoMission& m) {
    const auto inserted = kestravo_mission_insert(db, m);
    // A failed assertion leaves this helper but not the calling test, which carries on.
    ASSERT_TRUE(inserted.has_value()) << app_error_message(inserted.error());
  }

  static PlannedTask planned(std::string key, std::vector<std::string> depends_on = {}) {
    return PlannedTask{key, "Title " + key, "Detail " + key, {"src/" + key}, std::move(depends_on)};
  }

  void exec(const std::string& sql) {
    const auto done = db.exec_script(sql);
    ASSERT_TRUE(done.has_value()) << sql << ": " << app_error_message(done.error());
  }

  // Joins the first column of the rows, each followed by a bar: two rows a and b give "a|b|", no
  // rows give "". A failed step ends the loop like the last row does.
  std::string text(const std::string& sql) {
    auto select = db.prepare(sql).value();
    std::string out;
    while (select.step().value_or(false)) {
      out += select.is_null(0) ? "NULL" : select.text(0).value_or("?");
      out += "|";
    }
    return out;
  }

  std::int64_t number(const std::string& sql) { return db.query_int64(sql).value_or(-1); }

  // Declared before the connection, so the directory exists when the file is opened and outlives
  // the connection.
  zolt::test::TempDir dir;
  store::Connection db;
};

}  // namespace zolt::kestravo::test
