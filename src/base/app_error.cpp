/*
 * Builds the error values that commands return and turns them into text and JSON. A system error
 * number becomes an IoError with a coarse kind; when a path is known, that kind decides between a
 * plain NotFound or AlreadyExists and a general Io error that keeps its cause. The message is not
 * stored but made from kind and payload when asked for, so the payload should hold only the
 * variable part, such as a path.
 */
#include "base/app_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/unicode.h"

namespace zolt {

namespace {

// Both permission errors fall into one kind; every number not listed becomes Other, and the exact
// number survives only in os_errno.
IoKind io_kind_of_errno(int err) {
  switch (err) {
    case ENOENT:
      return IoKind::NotFound;
    case EEXIST:
      return IoKind::AlreadyExists;
    case EACCES:
    case EPERM:
      return IoKind::PermissionDenied;
    default:
      return IoKind::Other;
  }
}

}  // namespace

IoError IoError::from_errno(int err) {
  char buffer[256];
  // This form of strerror_r returns the text and may leave the buffer unused, so the returned
  // pointer is what must be read. Error 2 gives "No such file or directory (os error 2)" on Linux.
  const char* text = strerror_r(err, buffer, sizeof buffer);
  return IoError{io_kind_of_errno(err), err, fmt::format("{} (os error {})", text, err)};
}

// The error number 0 marks a failure that did not come from a system call.
IoError IoError::other(std::string text) { return IoError{IoKind::Other, 0, std::move(text)}; }

AppError AppError::no_workspace() { return {ErrorKind::NoWorkspace, {}}; }
AppError AppError::outside_workspace(std::string path) { return {ErrorKind::OutsideWorkspace, std::move(path)}; }
AppError AppError::not_found(std::string what) { return {ErrorKind::NotFound, std::move(what)}; }
AppError AppError::already_exists(std::string what) { return {ErrorKind::AlreadyExists, std::move(what)}; }
AppError AppError::conflict(std::string message) { return {ErrorKind::Conflict, std::move(message)}; }
AppError AppError::binary(std::string path) { return {ErrorKind::Binary, std::move(path)}; }
AppError AppError::encoding(std::string path) { return {ErrorKind::Encoding, std::move(path)}; }
AppError AppError::invalid_input(std::string message) { return {ErrorKind::InvalidInput, std::move(message)}; }
AppError AppError::git(std::string message) { return {ErrorKind::Git, std::move(message)}; }
AppError AppError::terminal(std::string message) { return {ErrorKind::Terminal, std::move(message)}; }
AppError AppError::network(std::string message) { return {ErrorKind::Network, std::move(message)}; }
AppError AppError::internal(std::string message) { return {ErrorKind::Internal, std::move(message)}; }

// The payload is the path alone; size and limit are stored beside it and joined in by
// app_error_message. They stay 0 for the other kinds.
AppError AppError::too_large(std::string path, std::uint64_t size, std::uint64_t limit) {
  AppError error{ErrorKind::TooLarge, std::move(path)};
  error.m_size = size;
  error.m_limit = limit;
  return error;
}

AppError AppError::io(IoError cause) {
  // The text is copied before the cause is moved away on the next line, so the payload and the
  // kept cause both hold it.
  AppError error{ErrorKind::Io, cause.text};
  error.m_io = std::move(cause);
  return error;
}

AppError AppError::db(DbError cause) {
  AppError error{ErrorKind::Db, cause.text};
  error.m_db = std::move(cause);
  return error;
}

// These names go out in the JSON "kind" field, so changing one changes what the interface
// receives. The switch has no default, which lets compiler warnings point out a kind without a
// name.
std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NoWorkspace: return "NoWorkspace";
    case ErrorKind::OutsideWorkspace: return "OutsideWorkspace";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::AlreadyExists: return "AlreadyExists";
    case ErrorKind::Conflict: return "Conflict";
    case ErrorKind::Binary: return "Binary";
    case ErrorKind::Encoding: return "Encoding";
    case ErrorKind::TooLarge: return "TooLarge";
    case ErrorKind::InvalidInput: return "InvalidInput";
    case ErrorKind::Git: return "Git";
    case ErrorKind::Terminal: return "Terminal";
    case ErrorKind::Network: return "Network";
    case ErrorKind::Io: return "Io";
    case ErrorKind::Db: return "Db";
    case ErrorKind::Internal: return "Internal";
  }
  // Reached only by a value outside the enumeration.
  return "Internal";
}

std::string app_error_message(const AppError& error) {
  const std::string& text = error.text();
  switch (error.kind()) {
    case ErrorKind::NoWorkspace: return "no workspace is open";
    case ErrorKind::OutsideWorkspace: return "path is outside the open workspace: " + text;
    case ErrorKind::NotFound: return "not found: " + text;
    case ErrorKind::AlreadyExists: return "already exists: " + text;
    case ErrorKind::Binary: return "binary file cannot be opened as text: " + text;
    case ErrorKind::Encoding: return "file is not valid UTF-8 text: " + text;
    case ErrorKind::TooLarge:
      return fmt::format("file is too large to open ({} bytes, limit {}): {}", error.size(), error.limit(), text);
    case ErrorKind::InvalidInput: return "invalid input: " + text;
    case ErrorKind::Git: return "git: " + text;
    case ErrorKind::Terminal: return "terminal: " + text;
    case ErrorKind::Io: return "i/o error: " + text;
    case ErrorKind::Db: return "database error: " + text;
    // These kinds get no prefix, so their payload is shown as it is and has to read as a full
    // message by itself.
    case ErrorKind::Conflict:
    case ErrorKind::Network:
    case ErrorKind::Internal: return text;
  }
  return text;
}

Json error_to_json(AppError error) {
  Json object = Json::object();
  // Only the kind and the finished message go out; size, limit and the error number reach the
  // interface only as far as the message text contains them.
  object["kind"] = std::string(error_kind_name(error.kind()));
  object["message"] = app_error_message(error);
  return object;
}

// For a missing or existing file the result carries just the path, and the system's text and
// number are dropped. Permission failures take the general route: error 13 on "/a/b" gives the
// payload "/a/b: Permission denied (os error 13)".
AppError io_error_for_path(IoError error, std::string_view path) {
  std::string shown = base::lossy_utf8(path);
  switch (error.kind) {
    case IoKind::NotFound: return AppError::not_found(std::move(shown));
    case IoKind::AlreadyExists: return AppError::already_exists(std::move(shown));
    default: break;
  }
  // The path is added before wrapping, because AppError::io takes both its payload and its kept
  // cause from this text.
  error.text = fmt::format("{}: {}", shown, error.text);
  return AppError::io(std::move(error));
}

AppError errno_error_for_path(int err, std::string_view path) {
  return io_error_for_path(IoError::from_errno(err), path);
}

}  // namespace zolt
