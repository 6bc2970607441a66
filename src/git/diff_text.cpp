/*
 * Limits how much of a diff is passed on while still counting its files in full, and puts the
 * result into JSON.
 */
#include "git/diff_text.h"

#include "git/detail/text.h"

namespace zolt::git {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

DiffText cut_diff_text(std::string_view text, std::size_t limit) {
  DiffText diff;
  for (const auto line : detail::split_lines(text)) {
    if (line.starts_with("diff --git ")) ++diff.files;
  }
  if (text.size() <= limit) {
    diff.text = std::string(text);
    return diff;
  }
  // text[limit] exists here, as the text is longer than the limit.
  std::size_t cut = limit;
  while (cut > 0 && is_continuation_byte(text[cut])) --cut;
  // With line feeds at 3 and 7 and a limit of 10, the cut moves to 8.
  const std::size_t last_feed = text.substr(0, cut).rfind('\n');
  if (last_feed != std::string_view::npos) cut = last_feed + 1;
  diff.text = std::string(text.substr(0, cut));
  diff.truncated = true;
  return diff;
}

Json diff_text_json(const DiffText& diff) {
  Json object = Json::object();
  object["text"] = diff.text;
  object["truncated"] = diff.truncated;
  object["files"] = diff.files;
  return object;
}

}  // namespace zolt::git
