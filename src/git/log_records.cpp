/*
 * Turns the output of git log in kLogFormat into entries, cutting first at the record separator
 * and then at the field separator, and writes an entry as JSON.
 */
#include "git/log_records.h"

#include "git/detail/text.h"

namespace zolt::git {

namespace {

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t cut = text.find(separator);
    pieces.push_back(text.substr(0, cut));
    // Without a separator the whole text is one piece, so the result is never empty.
    if (cut == std::string_view::npos) return pieces;
    text.remove_prefix(cut + 1);
  }
}

}  // namespace

std::vector<LogEntry> parse_log_records(std::string_view text) {
  std::vector<LogEntry> entries;
  for (std::string_view piece : split_at(text, '\x1e')) {
    while (piece.starts_with('\n')) piece.remove_prefix(1);
    const auto fields = split_at(piece, '\x1f');
    // The line feed git prints after the last record becomes an empty piece with one field and is
    // dropped here, as is a record whose subject holds 0x1F.
    if (fields.size() != 6) continue;
    entries.push_back(LogEntry{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                               std::string(fields[3]), detail::parse_i64_or_zero(fields[4]), std::string(fields[5])});
  }
  return entries;
}

Json log_entry_json(const LogEntry& entry) {
  Json object = Json::object();
  object["oid"] = entry.oid;
  object["shortOid"] = entry.shortOid;
  object["authorName"] = entry.authorName;
  object["authorEmail"] = entry.authorEmail;
  object["timestamp"] = entry.timestamp;
  object["subject"] = entry.subject;
  return object;
}

}  // namespace zolt::git
