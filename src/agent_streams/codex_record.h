// The JSON-lines record of a Codex conversation (one file per thread id in the record folder), which
// the chat history reads back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::agent_streams {

// Events stamped for the record and not written yet: a first turn's events wait until Codex has
// reported the thread id that names the file.
struct PendingRecord {
  std::vector<SortedJson> events;
};

// Whether the record keeps this event: user, assistant and result messages, and the program's notes.
bool is_recorded_event(const SortedJson& event);

// A thread id that may name a record file: a UUID in its 36-character hyphenated form.
bool is_record_name(std::string_view conversation_id);

// Stamps `event` with `timestampMs`, adds it to the pending events and, when the conversation id can
// name a file, appends them all to "<folder>/<id>.jsonl". Events the record does not keep, or any
// event without a folder, are ignored. The pending events are cleared after a write, also a failed
// one (they are not tried twice); a failure answers its text.
std::optional<std::string> record_conversation_event(PendingRecord& pending, const std::optional<std::string>& folder,
                                                     const std::optional<std::string>& conversation_id,
                                                     SortedJson event, std::int64_t now_ms);

// Appends one compact JSON line per event to the record file: folder 0700, file 0600, opened with
// O_APPEND and written one whole line per write so concurrent readers never see half a line.
Result<void> append_record_lines(const std::string& folder, const std::string& conversation_id,
                                 const std::vector<SortedJson>& events);

}  // namespace zolt::agent_streams
