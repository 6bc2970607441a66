/*
 * Checks how errors are built, worded and turned into JSON. Each factory of AppError fixes a kind;
 * app_error_message builds the text for people, and error_to_json sends kind and message as the
 * only two fields. Further tests cover the stored I/O and database causes and the mapping from
 * errno values and paths to error kinds. The texts are compared in full, so rewording a message
 * means changing it here too.
 */
#include "base/app_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zolt {
namespace {

// `kind` is the name written to the JSON, while `message` is expected both there and from
// app_error_message.
struct MessageCase {
  AppError error;
  std::string kind;
  std::string message;
};

TEST(AppError, EveryKindHasItsNameAndMessage) {
  // Conflict, network and internal errors pass their text through with no prefix, so an empty text
  // gives an empty message. The database code is not part of the message.
  const std::vector<MessageCase> cases = {
      {AppError::no_workspace(), "NoWorkspace", "no workspace is open"},
      {AppError::outside_workspace("/etc/passwd"), "OutsideWorkspace", "path is outside the open workspace: /etc/passwd"},
      {AppError::not_found("/a/b"), "NotFound", "not found: /a/b"},
      {AppError::already_exists("/a/b"), "AlreadyExists", "already exists: /a/b"},
      {AppError::conflict("the file changed on disk"), "Conflict", "the file changed on disk"},
      {AppError::conflict(""), "Conflict", ""},
      {AppError::binary("x.png"), "Binary", "binary file cannot be opened as text: x.png"},
      {AppError::encoding("x.txt"), "Encoding", "file is not valid UTF-8 text: x.txt"},
      {AppError::too_large("big.log", 20000000, 10485760), "TooLarge",
       "file is too large to open (20000000 bytes, limit 10485760): big.log"},
      {AppError::invalid_input("a name is needed"), "InvalidInput", "invalid input: a name is needed"},
      {AppError::git("not a repository"), "Git", "git: not a repository"},
      {AppError::terminal("no such terminal"), "Terminal", "terminal: no such terminal"},
      {AppError::network("could not reach the server"), "Network", "could not reach the server"},
      {AppError::network(""), "Network", ""},
      {AppError::io(IoError::other("disk full")), "Io", "i/o error: disk full"},
      {AppError::db(DbError{1, "no such table: x"}), "Db", "database error: no such table: x"},
      {AppError::db(DbError{0, "Query returned no rows"}), "Db", "database error: Query returned no rows"},
      {AppError::internal("background task failed: boom"), "Internal", "background task failed: boom"},
      {AppError::internal(""), "Internal", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_error_message(c.error), c.message);
    const Json json = error_to_json(c.error);
    ASSERT_TRUE(json.is_object());
    // Stops the test here if a field is missing, because the reads below need both; the dump shows
    // what was produced instead.
    ASSERT_EQ(json.size(), 2u) << json.dump();
    // Field order is part of the interface: kind first, then message.
    EXPECT_EQ(json.begin().key(), "kind");
    EXPECT_EQ(json["kind"], c.kind);
    EXPECT_EQ(json["message"], c.message);
  }
}

TEST(AppError, IoAndDbKeepTheirCause) {
  const AppError io = AppError::io(IoError::from_errno(EACCES));
  // An ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(io.io_cause().has_value());
  EXPECT_EQ(io.io_cause()->os_errno, EACCES);
  // Kinds not built from an I/O error report no cause.
  EXPECT_FALSE(AppError::not_found("x").io_cause().has_value());
  const AppError db = AppError::db(DbError{5, "database is locked"});
  ASSERT_TRUE(db.db_cause().has_value());
  // The message leaves out the code, so callers that need it must read it from the cause.
  EXPECT_EQ(db.db_cause()->code, 5);
}

// The error number is passed in, so no real file operation has to fail.
TEST(IoErrorForPath, MissingAndExistingBecomeTheirOwnKinds) {
  const AppError missing = errno_error_for_path(ENOENT, "/no/such/file");
  EXPECT_EQ(missing.kind(), ErrorKind::NotFound);
  EXPECT_EQ(app_error_message(missing), "not found: /no/such/file");

  const AppError exists = errno_error_for_path(EEXIST, "/tmp");
  EXPECT_EQ(exists.kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(app_error_message(exists), "already exists: /tmp");
}

TEST(IoErrorForPath, OtherFailuresCarryPathAndSystemText) {
  const AppError denied = errno_error_for_path(EACCES, "/root/secret");
  EXPECT_EQ(denied.kind(), ErrorKind::Io);
  // The path is put before the system's own text. That text and the number 13 for EACCES are the
  // ones Linux uses.
  EXPECT_EQ(app_error_message(denied), "i/o error: /root/secret: Permission denied (os error 13)");
}

TEST(IoErrorForPath, InvalidUtf8InPathShowsReplacementCharacter) {
  // 0xFF never occurs in valid UTF-8. The literal is split so that "b" is not read as another hex
  // digit.
  const AppError missing = errno_error_for_path(ENOENT, "/tmp/a\xff" "b");
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character; the bytes around it stay as
  // they were.
  EXPECT_EQ(app_error_message(missing), "not found: /tmp/a\xEF\xBF\xBD" "b");
  const Json json = error_to_json(missing);
  // By default dump() throws on invalid UTF-8, so the bad byte must be replaced before the message
  // reaches the JSON.
  EXPECT_NO_THROW((void)json.dump());
}

}  // namespace
}  // namespace zolt
