/*
 * Turns an Office file into text in one pass. office_document_text opens the zip archive, lets
 * `kind` pick the spreadsheet, word or slide reader, then trims and cuts the result. Each reader
 * fetches its parts by name through read_archive_text, which charges every part to one shared
 * budget in Archive, and walks the XML as a stream of events. The walkers keep a `taking` flag, so
 * only text inside the text elements is collected. A part that is absent yields no text, while one
 * that cannot be unpacked or is not UTF-8 fails the whole document.
 */
#include "chat/office_text.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include "base/code_points.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "chat/xml_pull_reader.h"

namespace zolt::chat {

namespace {

// The highest index, not a count: place_cell puts anything beyond it here, so a row never holds
// more than 1025 cells.
constexpr std::size_t kMaxColumn = 1024;
constexpr std::string_view kCutNote =
    "\n\n[\u2026 the rest is left out: the file holds more text than ZOLTMIRVA reads]";

using Kind = XmlEvent::Kind;

AppError unreadable(std::string_view why) {
  return AppError::invalid_input(fmt::format("not a readable Office file: {}", why));
}

// zip_discard closes the archive without writing anything back, which suits a file that is only
// read.
struct ZipClose {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The open archive with what has been read of it so far, so that all parts together stay bounded.
struct Archive {
  // A part opened from this archive must be closed before it; read_archive_text does so by holding
  // its file in a local.
  std::unique_ptr<zip_t, ZipClose> zip;
  OfficeLimits limits;
  std::uint64_t bytes_read = 0;
};

// Decimal digits with one optional leading "+"; nothing for empty text, any other character or a
// value past 64 bits. The test runs before the multiplication, so the value cannot wrap:
// 18446744073709551615 is accepted, and the same number ending in 6 is refused.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string_view trim_white(std::string_view text) {
  return base::trim_unicode_white_space(text);
}

// Trims only the end, since leading white space in a paragraph can be indentation. The full trim
// gives a view into the same text, so its offset plus its length is where the kept part ends: for
// "  ab " that is 2 + 2, leaving "  ab".
std::string_view trim_white_end(std::string_view text) {
  const std::string_view both = base::trim_unicode_white_space(text);
  if (both.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(both.data() - text.data()) + both.size());
}

bool is_blank(std::string_view text) {
  return trim_white(text).empty();
}

// The text of one part; nothing when the archive has no entry of that name.
Result<std::optional<std::string>> read_archive_text(Archive& archive, const std::string& name) {
  const zip_int64_t index = zip_name_locate(archive.zip.get(), name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::optional<std::string>();
  std::unique_ptr<zip_file_t, ZipFileClose> file(
      zip_fopen_index(archive.zip.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return std::unexpected(unreadable(zip_strerror(archive.zip.get())));
  // The min keeps the subtraction from going below zero. Under the default limits, 200 MiB already
  // read leaves a budget of 56 MiB, which then becomes the cap in place of the 64 MiB for one
  // part.
  const std::uint64_t budget = archive.limits.total_bytes - std::min(archive.bytes_read, archive.limits.total_bytes);
  const std::uint64_t cap = std::min(archive.limits.part_bytes, budget);
  std::string content;
  std::string chunk(std::size_t{64} * 1024, '\0');
  bool cut = false;
  while (true) {
    // One byte past the cap tells a part that is longer than what is read of it.
    const std::uint64_t want = std::min<std::uint64_t>(chunk.size(), cap + 1 - content.size());
    const zip_int64_t got = zip_fread(file.get(), chunk.data(), want);
    if (got < 0) return std::unexpected(unreadable(zip_file_strerror(file.get())));
    if (got == 0) break;
    content.append(chunk.data(), static_cast<std::size_t>(got));
    // Content is at most `cap` long at the top of the loop, so `want` is at least 1 and a read of
    // 0 bytes can only mean the end of the part.
    if (content.size() > cap) {
      content.resize(cap);
      cut = true;
      break;
    }
  }
  archive.bytes_read += content.size();
  // The two limits act differently. A part over its own limit is shortened and still used, but one
  // stopped by what is left of the shared budget fails the document.
  if (cut && cap < archive.limits.part_bytes) {
    return std::unexpected(unreadable("its parts expand to more than the most that is read of one document"));
  }
  // A part cut at the limit may end inside a character; that is the cut, not bad text.
  if (cut) content.resize(content.size() - base::incomplete_utf8_tail(content));
  if (!base::is_valid_utf8(content)) return std::unexpected(unreadable("stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(content));
}

std::string count_text(std::size_t count, std::string_view unit) {
  return fmt::format("{} {}{}", count, unit, count == 1 ? "" : "s");
}

// ---- spreadsheets ----

std::vector<std::string> shared_strings(std::string_view xml) {
  std::vector<std::string> strings;
  std::string current;
  bool taking = false;
  bool phonetic = false;
  XmlPullReader reader(xml);
  for (auto event = reader.next(); event.kind != Kind::Eof; event = reader.next()) {
    if (event.kind == Kind::Start) {
      if (event.value == "si") {
        current.clear();
        // An empty item still takes its place in the numbering.
        if (event.self_closing) strings.emplace_back();
      } else if (event.value == "t" && !event.self_closing && !phonetic) {
        taking = true;
      } else if (event.value == "rPh" && !event.self_closing) {
        phonetic = true;
      }
    } else if (event.kind == Kind::End) {
      if (event.value == "t") taking = false;
      if (event.value == "rPh") phonetic = false;
      if (event.value == "si") strings.push_back(std::move(current)), current.clear();
    } else if (event.kind == Kind::Text && taking) {
      current += event.value;
    }
  }
  return strings;
}

// Maps relationship ids to archive entry names. A target may be written from the archive's root or
// relative to "xl/": "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both become
// "xl/worksheets/sheet1.xml". When an id occurs twice, the later target wins.
std::map<std::string, std::string> workbook_relationships(std::string_view xml) {
  std::map<std::string, std::string> targets;
  XmlPullReader reader(xml);
  for (auto event = reader.next(); event.kind != Kind::Eof; event = reader.next()) {
    if (event.kind != Kind::Start || event.value != "Relationship") continue;
    const auto id = xml_attribute(event.attributes, "Id");
    const auto target = xml_attribute(event.attributes, "Target");
    if (!id || !target) continue;
    std::string_view entry = *target;
    while (!entry.empty() && entry.front() == '/') entry.remove_prefix(1);
    targets[*id] = entry.starts_with("xl/") ? std::string(entry) : "xl/" + std::string(entry);
  }
  return targets;
}

struct Sheet {
  std::string name;
  std::string entry;
};

// Sheets in the order the workbook lists them. One whose id is absent or has no known target is
// dropped, since there would be no part to read. A sheet without a name is numbered after those
// kept so far, so it is "Sheet 3" when two precede it.
std::vector<Sheet> workbook_sheets(std::string_view xml, const std::map<std::string, std::string>& targets) {
  std::vector<Sheet> sheets;
  XmlPullReader reader(xml);
  for (auto event = reader.next(); event.kind != Kind::Eof; event = reader.next()) {
    if (event.kind != Kind::Start || event.value != "sheet") continue;
    auto name = xml_attribute(event.attributes, "name");
    const auto id = xml_attribute(event.attributes, "r:id");
    if (!id) continue;
    const auto target = targets.find(*id);
    if (target == targets.end()) continue;
    sheets.push_back({name ? std::move(*name) : fmt::format("Sheet {}", sheets.size() + 1), target->second});
  }
  return sheets;
}

// The column of a cell reference such as "AB12": its letters as a base-26 number, from 0.
std::optional<std::size_t> column_of_reference(std::string_view reference) {
  // Letters count from 1 while adding up, so that "A" and "AA" differ, and 1 is taken off at the
  // end. "AB12" gives 1, then 1 * 26 + 2 = 28, so index 27; the digits stop the loop. Without any
  // letter there is no column, and subtracting 1 from 0 would wrap.
  std::size_t value = 0;
  std::size_t letters = 0;
  for (const char c : reference) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower < 'a' || lower > 'z') break;
    // Past the last column every index means the last one; stop growing there.
    value = std::min<std::size_t>(value * 26 + static_cast<std::size_t>(lower - 'a' + 1), 1'000'000);
    ++letters;
  }
  if (letters == 0) return std::nullopt;
  return value - 1;
}

// The cell's type decides how its value reads: "b" is a truth value, "s" an index into the shared
// strings, and everything else is passed on as stored. Number formats are not read, so a date kept
// as a serial number comes out as that number. An index that is no number or out of range gives an
// empty cell.
std::string cell_text(const std::string& type, const std::string& value, const std::vector<std::string>& strings) {
  if (type == "b") return trim_white(value) == "1" ? "TRUE" : "FALSE";
  if (type == "s") {
    const auto index = parse_unsigned(trim_white(value));
    if (!index || *index >= strings.size()) return {};
    return strings[*index];
  }
  return value;
}

// A cell's column and type are set at its start tag and used at its end tag, once the value in
// between is complete. Both <v> and <t> are collected, which covers stored values and inline
// strings; formulas in <f> are not. Row numbers are not read, so gaps between rows leave no trace.
std::string sheet_lines(std::string_view xml, const std::vector<std::string>& strings) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string value;
  std::string type;
  std::size_t column = 0;
  bool taking = false;
  XmlPullReader reader(xml);
  for (auto event = reader.next(); event.kind != Kind::Eof; event = reader.next()) {
    if (event.kind == Kind::Start) {
      if (event.value == "row") {
        row.clear();
        if (event.self_closing) rows.emplace_back();
      } else if (event.value == "c") {
        const auto reference = xml_attribute(event.attributes, "r");
        const auto from_reference = reference ? column_of_reference(*reference) : std::nullopt;
        // A cell without a usable reference goes right after the last one placed: with cells in A
        // and B the row's size is 2, which is column C.
        column = from_reference.value_or(row.size());
        type = xml_attribute(event.attributes, "t").value_or("");
        value.clear();
        if (event.self_closing) place_cell(row, column, {});
      } else if ((event.value == "v" || event.value == "t") && !event.self_closing) {
        taking = true;
      }
    } else if (event.kind == Kind::End) {
      if (event.value == "v" || event.value == "t") {
        taking = false;
      } else if (event.value == "c") {
        place_cell(row, column, cell_text(type, value, strings));
      } else if (event.value == "row") {
        rows.push_back(std::move(row));
        row.clear();
      }
    } else if (event.kind == Kind::Text && taking) {
      value += event.value;
    }
  }
  const auto has_content = [](const std::vector<std::string>& cells) {
    return std::any_of(cells.begin(), cells.end(), [](const std::string& cell) { return !cell.empty(); });
  };
  while (!rows.empty() && !has_content(rows.back())) rows.pop_back();
  std::string lines;
  for (const auto& line : csv_rows(rows)) {
    if (!lines.empty()) lines += '\n';
    lines += line;
  }
  return lines;
}

// Shared strings and relationships are read first because cells and sheets are resolved through
// them. If either part is absent its table is empty: without relationships no sheet has a target,
// and the answer is empty text with "0 sheets".
Result<OfficeText> spreadsheet_text(Archive& archive) {
  const auto strings_xml = TRY(read_archive_text(archive, "xl/sharedStrings.xml"));
  const auto strings = strings_xml ? shared_strings(*strings_xml) : std::vector<std::string>{};
  const auto rels_xml = TRY(read_archive_text(archive, "xl/_rels/workbook.xml.rels"));
  const auto targets = rels_xml ? workbook_relationships(*rels_xml) : std::map<std::string, std::string>{};
  const auto workbook_xml = TRY(read_archive_text(archive, "xl/workbook.xml"));
  const auto sheets = workbook_xml ? workbook_sheets(*workbook_xml, targets) : std::vector<Sheet>{};
  std::string text;
  for (const auto& sheet : sheets) {
    const auto xml = TRY(read_archive_text(archive, sheet.entry));
    if (!xml) continue;
    text += "## Sheet: " + sheet.name + "\n\n" + sheet_lines(*xml, strings) + "\n";
  }
  return OfficeText{std::move(text), count_text(sheets.size(), "sheet")};
}

// ---- word-processing documents ----

// How many "#" a heading style gives, or nothing when the style is no heading.
std::optional<std::string> style_prefix(std::string style) {
  for (char& c : style) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (style == "title") return "# ";
  if (!style.starts_with("heading")) return std::nullopt;
  const std::string_view rest = trim_white(std::string_view(style).substr(7));
  // A bare "heading" counts as level 1, and numbers are held to Markdown's six levels: "Heading2"
  // gives "## ", "heading 9" gives "###### ". A rest that is no number, as in "HeadingNote", makes
  // it no heading.
  std::uint64_t level = 1;
  if (!rest.empty()) {
    const auto number = parse_unsigned(rest);
    if (!number) return std::nullopt;
    level = std::clamp<std::uint64_t>(*number, 1, 6);
  }
  return std::string(level, '#') + " ";
}

// Keeps the first of each run of blank lines and ends every line with a line feed.
std::string fold_blank_lines(std::string_view output) {
  // A line of nothing but white space counts as blank, so "a\n\n \nb" becomes "a\n\nb\n". A line
  // feed at the very end of the input does not start another line.
  std::string result;
  bool previous_blank = false;
  std::size_t pos = 0;
  while (pos < output.size()) {
    const auto newline = output.find('\n', pos);
    std::string_view line =
        output.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
    pos = newline == std::string_view::npos ? output.size() : newline + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool blank = is_blank(line);
    if (blank && previous_blank) continue;
    previous_blank = blank;
    result += line;
    result += '\n';
  }
  return result;
}

// Paragraph text gathers in `paragraph` and is delivered at </w:p>: as its own line outside
// tables, or into `cell` within one. Cells gather in `cells` until </w:tr> writes them as one "| a
// | b |" line, and the end of the table adds a blank line. Tabs and breaks are elements of their
// own in this format, so they add their character without `taking` being set.
std::string document_text(std::string_view xml) {
  std::string output;
  std::string paragraph;
  std::string prefix;
  std::string cell;
  std::vector<std::string> cells;
  std::size_t open_cells = 0;
  bool taking = false;
  XmlPullReader reader(xml);
  for (auto event = reader.next(); event.kind != Kind::Eof; event = reader.next()) {
    if (event.kind == Kind::Text) {
      if (taking) paragraph += event.value;
      continue;
    }
    const std::string& name = event.value;
    if (event.kind == Kind::Start) {
      if (name == "w:p") {
        paragraph.clear();
        prefix.clear();
      } else if (name == "w:t" && !event.self_closing) {
        taking = true;
      } else if (name == "w:tab") {
        paragraph += '\t';
      } else if (name == "w:br" || name == "w:cr") {
        paragraph += '\n';
      } else if (name == "w:numPr") {
        // A heading wins over a list mark whichever comes first: this line fills only an empty
        // prefix, whereas a heading style overwrites it. A numbered "Heading2" paragraph therefore
        // starts with "## ".
        if (prefix.empty()) prefix = "- ";
      } else if (name == "w:pStyle") {
        const auto style = xml_attribute(event.attributes, "w:val");
        if (style) {
          if (auto heading = style_prefix(*style)) prefix = std::move(*heading);
        }
      } else if (name == "w:tc" && !event.self_closing) {
        ++open_cells;
        cell.clear();
      }
      continue;
    }
    if (name == "w:t") {
      taking = false;
    } else if (name == "w:p") {
      const std::string line = prefix + std::string(trim_white_end(paragraph));
      // Inside a cell a line feed per paragraph would break the table row, so paragraphs are
      // joined by a space and empty ones add nothing.
      if (open_cells == 0) {
        output += line + "\n";
      } else {
        const std::string_view trimmed = trim_white(line);
        if (!cell.empty() && !trimmed.empty()) cell += ' ';
        cell += trimmed;
      }
      paragraph.clear();
      prefix.clear();
    } else if (name == "w:tc") {
      if (open_cells > 0) --open_cells;
      std::string escaped;
      for (const char c : cell) {
        // A bare "|" would read as a column border, so "a|b" is written as "a\|b".
        if (c == '|') escaped += '\\';
        escaped += c;
      }
      cells.push_back(std::move(escaped));
      cell.clear();
    } else if (name == "w:tr") {
      std::string joined;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) joined += " | ";
        joined += cells[i];
      }
      output += "| " + joined + " |\n";
      cells.clear();
    } else if (name == "w:tbl") {
      output += '\n';
    }
  }
  return fold_blank_lines(output);
}

Result<OfficeText> word_text(Archive& archive) {
  const auto xml = TRY(read_archive_text(archive, "word/document.xml"));
  return OfficeText{xml ? document_text(*xml) : std::string(), std::nullopt};
}

// ---- slide files ----

struct SlideEntry {
  std::uint64_t number;
  std::string name;
};

// Finds slides by entry name, as no list of them is read. Names with anything but a number between
// the prefix and ".xml" are passed over, which leaves out the relationship parts under
// "ppt/slides/_rels/".
std::vector<SlideEntry> slide_entries(zip_t* zip, std::uint64_t count) {
  constexpr std::string_view kPrefix = "ppt/slides/slide";
  std::vector<SlideEntry> slides;
  for (std::uint64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip, i, ZIP_FL_ENC_RAW);
    if (!raw) continue;
    const std::string_view name = raw;
    // The size test guarantees that the length computed for the number below cannot wrap.
    if (!name.starts_with(kPrefix) || !name.ends_with(".xml") || name.size() < kPrefix.size() + 4) continue;
    const auto number = parse_unsigned(name.substr(kPrefix.size(), name.size() - kPrefix.size() - 4));
    if (!number) continue;
    slides.push_back({*number, std::string(name)});
  }
  // Sorting by number puts slide2 before slide10, which sorting by name would not. The name
  // settles ties such as "slide01" and "slide1", so the order does not depend on the archive's.
  std::sort(slides.begin(), slides.end(), [](const SlideEntry& a, const SlideEntry& b) {
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  });
  return slides;
}

std::string slide_text(std::string_view xml) {
  std::vector<std::string> lines;
  std::string paragraph;
  bool taking = false;
  XmlPullReader reader(xml);
  for (auto event = reader.next(); event.kind != Kind::Eof; event = reader.next()) {
    if (event.kind == Kind::Text) {
      if (taking) paragraph += event.value;
    } else if (event.kind == Kind::Start) {
      if (event.value == "a:t" && !event.self_closing) taking = true;
      if (event.value == "a:br") paragraph += '\n';
    } else if (event.value == "a:t") {
      taking = false;
    } else if (event.value == "a:p") {
      // Paragraphs without visible text are dropped, so empty placeholders leave no blank lines.
      if (!is_blank(paragraph)) lines.emplace_back(trim_white_end(paragraph));
      paragraph.clear();
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

Result<OfficeText> presentation_text(Archive& archive, std::uint64_t entry_count) {
  const auto slides = slide_entries(archive.zip.get(), entry_count);
  std::string text;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const auto xml = TRY(read_archive_text(archive, slides[i].name));
    // The heading counts positions, not file numbers: if only slide2 and slide5 exist, they become
    // "Slide 1" and "Slide 2".
    text += fmt::format("## Slide {}\n\n{}\n\n", i + 1, xml ? slide_text(*xml) : std::string());
  }
  return OfficeText{std::move(text), count_text(slides.size(), "slide")};
}

// The text cut to `max_chars` characters, with a note that says so.
void cut_text(std::string& text, std::size_t max_chars) {
  if (text.size() <= max_chars) return;  // bytes are never fewer than characters
  std::size_t chars = 0;
  std::size_t pos = 0;
  while (pos < text.size() && chars < max_chars) {
    // Steps over whole sequences so the cut never splits a character; a byte that starts none
    // counts as one, which keeps the loop moving.
    const std::size_t length = base::utf8_sequence_length(text, pos);
    pos += length == 0 ? 1 : length;
    ++chars;
  }
  // Text of exactly `max_chars` characters ends up here and stays whole: with a limit of 3, the
  // six bytes of "äöü" pass without a note. The note itself comes on top of the limit.
  if (pos >= text.size()) return;
  text.resize(pos);
  text += kCutNote;
}

}  // namespace

void place_cell(std::vector<std::string>& row, std::size_t index, std::string value) {
  // All indexes past the limit share the last cell, where a later value replaces an earlier one.
  // This bounds the resize below, whatever column a file claims.
  index = std::min(index, kMaxColumn);
  if (row.size() <= index) row.resize(index + 1);
  row[index] = std::move(value);
}

std::vector<std::string> csv_rows(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    // Only trailing empty cells go; inner ones must keep their comma so later cells stay in their
    // column. {"a", "", "b", ""} gives "a,,b".
    std::size_t used = row.size();
    while (used > 0 && row[used - 1].empty()) --used;
    if (used == 0) continue;
    std::string line;
    for (std::size_t i = 0; i < used; ++i) {
      if (i > 0) line += ',';
      const std::string& cell = row[i];
      if (cell.find_first_of("\n\r\",") == std::string::npos) {
        line += cell;
        continue;
      }
      line += '"';
      for (const char c : cell) {
        // Within a quoted cell a quote is doubled: a"b is written as "a""b".
        if (c == '"') line += '"';
        line += c;
      }
      line += '"';
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

Result<OfficeText> office_document_text(const std::string& path, std::string_view kind, const OfficeLimits& limits) {
  // O_NONBLOCK keeps the open from waiting on a fifo, which the check for a regular file then
  // turns away. With O_NOFOLLOW a symbolic link as the last path component fails to open and is
  // answered as an Io error.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(unreadable("it is not a regular file"));
  int error_code = 0;
  Archive archive{std::unique_ptr<zip_t, ZipClose>(zip_fdopen(fd.get(), 0, &error_code)), limits, 0};
  if (!archive.zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(unreadable(why));
  }
  // Must come after the check above: when zip_fdopen fails the descriptor is still ours to close,
  // and once it succeeds a second close here could hit an unrelated file.
  fd.release();  // the archive owns the descriptor now
  const zip_int64_t entries = zip_get_num_entries(archive.zip.get(), 0);
  if (entries < 0 || static_cast<std::uint64_t>(entries) > limits.max_entries) {
    return std::unexpected(unreadable(fmt::format("it lists more than {} parts", limits.max_entries)));
  }
  OfficeText result;
  if (kind == "excel") {
    result = TRY(spreadsheet_text(archive));
  } else if (kind == "word") {
    result = TRY(word_text(archive));
  } else {
    result = TRY(presentation_text(archive, static_cast<std::uint64_t>(entries)));
  }
  // Trimming comes before the cut, so surrounding white space does not use up the character limit.
  result.text = std::string(trim_white(result.text));
  cut_text(result.text, limits.max_chars);
  return result;
}

}  // namespace zolt::chat
