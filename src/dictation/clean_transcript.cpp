/*
 * Cleans a transcript in a fixed order: trim, drop filler words, apply the vocabulary, tidy the
 * spacing, add a closing full stop. Each text change goes through replace_each, which rebuilds the
 * string from a regex's matches and leaves it unchanged when the regex is missing or fails. The
 * fixed patterns are compiled on first use and kept, while the vocabulary's pattern is built anew
 * for each call.
 */
#include "dictation/clean_transcript.h"

#include <glib.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/code_points.h"
#include "base/regex.h"

namespace zolt::dictation {

namespace {

// In the order they are tried.
constexpr std::string_view kFillers[] = {"um", "uh", "erm", "hmm", "ovaj", "onaj", "znaci", "znači", "mislim"};

// Makes a word match literally inside a pattern: "a.b" becomes "a\.b", so its dot matches only a
// dot. Going byte by byte is fine for UTF-8, because the listed characters are ASCII and no byte
// of a longer sequence equals one.
std::string escape_literal(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}-#/ ").find(c) != std::string_view::npos) escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

// Keeps the order of the words, which matters because the regex tries alternatives from left to
// right.
std::string alternatives(const std::vector<std::string_view>& words) {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) joined.push_back('|');
    joined += escape_literal(words[i]);
  }
  return joined;
}

// It compiles on every call; the static locals of the callers are what make it happen once. A null
// result turns that replacement into a no-op.
const base::Regex* compiled_once(std::string_view pattern, bool caseless) {
  auto regex = base::Regex::compile(pattern, base::RegexOptions{.caseless = caseless});
  if (!regex) return nullptr;
  return new base::Regex(std::move(*regex));  // kept for the life of the process
}

const base::Regex* filler_regex() {
  static const base::Regex* regex = [] {
    std::vector<std::string_view> words(std::begin(kFillers), std::end(kFillers));
    // The word boundaries keep "um" from matching in "umbrella". The commas and spaces after a
    // filler go with it, so "so um, yes" becomes "so yes".
    return compiled_once("\\b(" + alternatives(words) + ")\\b[, ]*", true);
  }();
  return regex;
}

const base::Regex* space_before_mark_regex() {
  static const base::Regex* regex = compiled_once("\\s+([,.!?;:])", false);
  return regex;
}

const base::Regex* space_run_regex() {
  static const base::Regex* regex = compiled_once("\\s{2,}", false);
  return regex;
}

// Each match replaced by what `replace` makes of it; on any matching error the text stays as it was.
template <typename Replace>
std::string replace_each(const base::Regex* regex, std::string_view text, Replace replace) {
  // Without a regex the text passes through unchanged.
  if (!regex) return std::string(text);
  auto matches = regex->find_all(text);
  if (!matches) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  // Copies the text between matches as it is. This relies on the matches coming in ascending order
  // without overlap, since the copied position only moves forward.
  for (const auto& match : *matches) {
    out.append(text.substr(copied, match.start() - copied));
    out += replace(text, match);
    copied = match.end();
  }
  out.append(text.substr(copied));
  return out;
}

std::string lower_case(std::string_view text) {
  // GLib returns a newly allocated string, which is copied and then freed here.
  gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string result = lowered ? lowered : std::string(text);
  g_free(lowered);
  return result;
}

// Replaces all heard forms in a single pass, so a written form that contains another heard form is
// not replaced again.
std::string apply_vocabulary(std::string_view text, const Vocabulary& vocabulary) {
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  entries.reserve(vocabulary.size());
  for (const auto& [heard, written] : vocabulary) entries.emplace_back(heard, written);
  // Longest heard form first, so that a phrase wins over a shorter form it begins with.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    // Length is counted in code points, so letters of several bytes do not make a form look
    // longer. With "new york" and "new york city" the second is tried first; equal lengths keep
    // the map's order.
    return base::code_point_count(a.first) > base::code_point_count(b.first);
  });
  std::vector<std::string_view> heard_forms;
  for (const auto& entry : entries) heard_forms.push_back(entry.first);
  auto regex = base::Regex::compile("\\b(?:" + alternatives(heard_forms) + ")\\b", base::RegexOptions{.caseless = true});
  if (!regex) return std::string(text);
  // Filled in the map's order: of two heard forms that lower-case alike, the later one decides.
  std::unordered_map<std::string, std::string_view> table;
  for (const auto& [heard, written] : vocabulary) table[lower_case(heard)] = written;
  // The pattern ignores case, so the match is lower-cased the same way as the table's keys before
  // the look-up. If the two ways of folding case disagree, the words stay as they were heard.
  return replace_each(&*regex, text, [&](std::string_view subject, const base::RegexMatch& match) {
    const std::string_view found = subject.substr(match.start(), match.end() - match.start());
    const auto entry = table.find(lower_case(found));
    return entry == table.end() ? std::string(found) : std::string(entry->second);
  });
}

// The text must not be empty, because back() needs a last byte. The ellipsis is three bytes in
// UTF-8 and is therefore compared as a suffix.
bool ends_a_sentence(std::string_view text) {
  if (text.ends_with("\xE2\x80\xA6")) return true;  // U+2026 HORIZONTAL ELLIPSIS
  const char last = text.back();
  return last == '.' || last == '!' || last == '?';
}

}  // namespace

std::string tidy_spacing(std::string_view text) {
  // Group 1 is the punctuation mark, so the match shrinks to the mark alone: "well  , yes" becomes
  // "well, yes".
  std::string t = replace_each(space_before_mark_regex(), text, [](std::string_view subject, const base::RegexMatch& m) {
    return std::string(subject.substr(m.groups[1].first, m.groups[1].second - m.groups[1].first));
  });
  t = replace_each(space_run_regex(), t, [](std::string_view, const base::RegexMatch&) { return std::string(" "); });
  return std::string(base::trim_unicode_white_space(t));
}

std::string clean_transcript(std::string_view text, const CleanOptions& options, const Vocabulary& vocabulary) {
  std::string t(base::trim_unicode_white_space(text));
  if (options.clean_fillers) {
    t = replace_each(filler_regex(), t, [](std::string_view, const base::RegexMatch&) { return std::string(); });
    // Needed before the vocabulary step: a heard phrase is matched with its exact spaces, so a
    // doubled space left by a filler would hide it.
    t = tidy_spacing(t);
  }
  if (!vocabulary.empty()) t = apply_vocabulary(t, vocabulary);
  // Written forms can bring in spaces of their own, or be empty and leave a gap, so the spacing is
  // tidied again.
  t = tidy_spacing(t);
  // Text that came out empty stays empty, so the caller can still tell that no words were left.
  if (options.punctuate && !t.empty() && !ends_a_sentence(t)) t.push_back('.');
  return t;
}

std::string clean_transcript(std::string_view text, const DictationConfig& config) {
  return clean_transcript(text, CleanOptions{config.clean_fillers, config.punctuate}, config.vocabulary);
}

}  // namespace zolt::dictation
