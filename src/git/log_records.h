// The commit list of `git log` in the program's record format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zolt::git {

// The format asked of git: six fields split by 0x1F, each record ended by 0x1E.
inline constexpr std::string_view kLogFormat = "--format=%H%x1f%h%x1f%an%x1f%ae%x1f%at%x1f%s%x1e";

struct LogEntry {
  std::string oid;
  std::string shortOid;
  std::string authorName;
  std::string authorEmail;
  std::int64_t timestamp = 0;  // author time in seconds; 0 when unreadable
  std::string subject;

  bool operator==(const LogEntry&) const = default;
};

// The entries of the log output in order; pieces without exactly six fields are skipped.
std::vector<LogEntry> parse_log_records(std::string_view text);

Json log_entry_json(const LogEntry& entry);

}  // namespace zolt::git
