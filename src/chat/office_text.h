// The text of Office Open XML documents (word-processing, spreadsheet and slide files) as plain text
// with a little Markdown, read part by part from the zip archive with bounded sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt::chat {

struct OfficeText {
  std::string text;
  // "3 sheets", "1 slide"; nothing for word-processing documents.
  std::optional<std::string> parts;
};

// Limits that keep a hostile archive (a zip bomb, millions of entries) from exhausting memory.
struct OfficeLimits {
  // Bytes of one part read, uncompressed; a longer part is taken as cut there.
  std::uint64_t part_bytes = 64ULL * 1024 * 1024;
  // Entries the archive may list at all.
  std::uint64_t max_entries = 10'000;
  // Uncompressed bytes read from all parts together.
  std::uint64_t total_bytes = 256ULL * 1024 * 1024;
  // Characters of text answered before the note that says the rest is left out.
  std::size_t max_chars = 4'000'000;
};

// The text of the file at `path` of `kind` ("word", "excel", anything else meaning slides).
// Io when the file cannot be opened; InvalidInput "not a readable Office file: ..." otherwise.
Result<OfficeText> office_document_text(const std::string& path, std::string_view kind,
                                        const OfficeLimits& limits = {});

// Spreadsheet rows as CSV lines: empty rows left out, empty trailing cells dropped, quoting as needed.
std::vector<std::string> csv_rows(const std::vector<std::vector<std::string>>& rows);

// Puts `value` at `index` (at most 1024) of the row, padding with empty cells.
void place_cell(std::vector<std::string>& row, std::size_t index, std::string value);

}  // namespace zolt::chat
