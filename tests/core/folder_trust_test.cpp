#include "core/folder_trust.h"

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "store/database.h"
#include "store/db_open.h"
#include "support/temp_dir.h"

namespace zolt {
namespace {

class FolderTrust : public ::testing::Test {
 protected:
  void SetUp() override { connection = std::move(store::db_open(dir / "zolt.db").value()); }

  void row(const std::string& path, const std::string& trusted_sql) {
    auto insert = connection.prepare("INSERT INTO workspace_trust (path, trusted, updated_ms) VALUES (?1, " +
                                     trusted_sql + ", 1)").value();
    ASSERT_TRUE(insert.bind(1, trust_key(path)));
    ASSERT_TRUE(insert.run());
  }
  TrustLevel trust(const std::string& path) { return folder_trust(connection, path).value(); }

  test::TempDir dir;
  store::Connection connection;
};

TEST_F(FolderTrust, OwnRowDecides) {
  row("/work/proj", "1");
  row("/work/other", "0");
  row("/work", "1");
  EXPECT_EQ(trust("/work/proj"), TrustLevel::Trusted);
  EXPECT_EQ(trust("/work/other"), TrustLevel::Restricted);
  row("/work/two", "2");
  EXPECT_EQ(trust("/work/two"), TrustLevel::Trusted);
}

TEST_F(FolderTrust, NearestAncestorWithARowDecides) {
  row("/home/u", "1");
  EXPECT_EQ(trust("/home/u/p"), TrustLevel::Trusted);
  EXPECT_EQ(trust("/home/u/a/b/c"), TrustLevel::Trusted);
  // A restriction below a trusted folder holds for everything under it.
  row("/home/u/p", "0");
  EXPECT_EQ(trust("/home/u/p"), TrustLevel::Restricted);
  EXPECT_EQ(trust("/home/u/p/child"), TrustLevel::Restricted);
  EXPECT_EQ(trust("/elsewhere"), TrustLevel::Undecided);
  EXPECT_EQ(trust("/"), TrustLevel::Undecided);
  row("/", "1");
  EXPECT_EQ(trust("/elsewhere"), TrustLevel::Trusted);
}

TEST_F(FolderTrust, ExactKeysAndBadValues) {
  row("/work/proj/", "1");
  row("/Work/proj", "1");
  EXPECT_EQ(trust("/work/proj"), TrustLevel::Undecided);
  row("/work/real", "1.5");
  auto failed = folder_trust(connection, "/work/real");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::Db);
}

TEST_F(FolderTrust, DifferentNonUtf8FoldersNeverShareARow) {
  const std::string a = "/work/caf\xE9";
  const std::string b = "/work/caf\xE8";
  EXPECT_NE(trust_key(a), trust_key(b));
  EXPECT_NE(trust_key("/work/caf%E9"), trust_key(a));
  EXPECT_EQ(trust_key("/work/plain"), "/work/plain");
  row(a, "1");
  EXPECT_EQ(trust(a), TrustLevel::Trusted);
  EXPECT_EQ(trust(b), TrustLevel::Undecided);
}

TEST(OpenWorkspaceTrust, CombinesRoots) {
  test::TempDir dir;
  AppState state;
  state.db = std::make_shared<store::Database>(std::move(store::db_open(dir / "zolt.db").value()));
  EXPECT_EQ(open_workspace_trust(state), TrustLevel::Undecided);
  state.workspace = std::vector<std::string>{"/a", "/b"};
  {
    auto connection = state.db->lock();
    ASSERT_TRUE(connection->exec_script(
        "INSERT INTO workspace_trust VALUES ('/a', 1, 1); INSERT INTO workspace_trust VALUES ('/b', 0, 1);"));
  }
  EXPECT_EQ(open_workspace_trust(state), TrustLevel::Restricted);
  state.workspace = std::vector<std::string>{"/a", "/c"};
  EXPECT_EQ(open_workspace_trust(state), TrustLevel::Undecided);
  state.workspace = std::vector<std::string>{"/a", "/a/x"};
  EXPECT_EQ(open_workspace_trust(state), TrustLevel::Trusted);
}

}  // namespace
}  // namespace zolt
