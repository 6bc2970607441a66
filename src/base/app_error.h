// AppError: the one error of command bodies and the helpers they call, with its fixed messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace zolt {

enum class ErrorKind {
  NoWorkspace,
  OutsideWorkspace,
  NotFound,
  AlreadyExists,
  Conflict,
  Binary,
  Encoding,
  TooLarge,
  InvalidInput,
  Git,
  Terminal,
  Network,
  Io,
  Db,
  Internal,
};

// The kind of an i/o failure, as far as callers branch on it.
enum class IoKind { NotFound, AlreadyExists, PermissionDenied, Other };

// An i/o failure: its kind, the OS error number when the system reported it, and its text.
struct IoError {
  IoKind kind = IoKind::Other;
  int os_errno = 0;
  std::string text;

  // The system's description of `err` followed by " (os error N)".
  static IoError from_errno(int err);
  static IoError other(std::string text);

  bool operator==(const IoError&) const = default;
};

// A database failure: SQLite's result code (0 when the access layer itself failed) and its text.
struct DbError {
  int code = 0;
  std::string text;

  bool operator==(const DbError&) const = default;
};

class AppError {
 public:
  static AppError no_workspace();
  static AppError outside_workspace(std::string path);
  static AppError not_found(std::string what);
  static AppError already_exists(std::string what);
  static AppError conflict(std::string message);
  static AppError binary(std::string path);
  static AppError encoding(std::string path);
  static AppError too_large(std::string path, std::uint64_t size, std::uint64_t limit);
  static AppError invalid_input(std::string message);
  static AppError git(std::string message);
  static AppError terminal(std::string message);
  static AppError network(std::string message);
  static AppError io(IoError error);
  static AppError db(DbError error);
  static AppError internal(std::string message);

  ErrorKind kind() const { return m_kind; }
  // The payload text: the path, the message or what was not found (empty for NoWorkspace).
  const std::string& text() const { return m_text; }
  std::uint64_t size() const { return m_size; }
  std::uint64_t limit() const { return m_limit; }
  // The underlying cause, kept only by Io and Db.
  const std::optional<IoError>& io_cause() const { return m_io; }
  const std::optional<DbError>& db_cause() const { return m_db; }

  bool operator==(const AppError&) const = default;

 private:
  AppError(ErrorKind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

  ErrorKind m_kind;
  std::string m_text;
  std::uint64_t m_size = 0;
  std::uint64_t m_limit = 0;
  std::optional<IoError> m_io;
  std::optional<DbError> m_db;
};

// The kind's name as the interface sees it ("NoWorkspace", "TooLarge", ...).
std::string_view error_kind_name(ErrorKind kind);

// The message of the error, made from its kind and payload; never fails.
std::string app_error_message(const AppError& error);

// The JSON object {"kind", "message"} answered to the interface.
Json error_to_json(AppError error);

// A failure on a known path: NotFound or AlreadyExists where the kind says so, else Io with the path
// in its text. Invalid UTF-8 in the path shows as U+FFFD.
AppError io_error_for_path(IoError error, std::string_view path);

// Shorthand for io_error_for_path(IoError::from_errno(err), path).
AppError errno_error_for_path(int err, std::string_view path);

}  // namespace zolt
