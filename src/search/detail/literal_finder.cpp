/*
 * Searches text for a fixed string of bytes and counts line feeds, sixteen bytes at a time where
 * SSE2 is present and byte by byte for the rest. LiteralFinder::create picks the needle and the
 * offsets of the two bytes it rates rarest; find uses them to choose candidates and leaves the
 * full comparison to verify. In caseless matching the needle may be only a part of the literal, so
 * a hit and size() then speak of that part.
 */
#include "search/detail/literal_finder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zolt::search::detail {

namespace {

bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
unsigned char to_lower(unsigned char c) { return is_upper(c) ? static_cast<unsigned char>(c + 32) : c; }
unsigned char to_upper(unsigned char c) { return is_lower(c) ? static_cast<unsigned char>(c - 32) : c; }

// Under Unicode case folding "k" also matches the Kelvin sign and "s" the long s, so those letters
// (and every non-ASCII character) cannot be found by bytes when matching without case.
bool caseless_safe(unsigned char c) {
  if (c >= 0x80) return false;
  const unsigned char lower = to_lower(c);
  return lower != 'k' && lower != 's';
}

// How common a byte is in source code and prose; lower is rarer.
int commonness(unsigned char c) {
  // Ordered from common to rare: "e" scores 230 and "z" 155. Capitals run from 140 down to 115, so
  // they rank as rarer than any lower-case letter.
  static constexpr std::string_view kLetters = "etaoinsrhldcumfpgwybvkxjqz";
  if (c == ' ') return 255;
  if (is_lower(c)) return 230 - static_cast<int>(kLetters.find(static_cast<char>(c))) * 3;
  if (is_upper(c)) return 140 - static_cast<int>(kLetters.find(static_cast<char>(to_lower(c))));
  if (c >= '0' && c <= '9') return 150;
  if (std::string_view("\t\n_().,;=\"/*-{}<>:#'").find(static_cast<char>(c)) != std::string_view::npos) return 160;
  if (c >= 0x80) return 100;
  return 60;
}

}  // namespace

std::optional<LiteralFinder> LiteralFinder::create(std::string_view literal, bool caseless) {
  std::string_view needle = literal;
  if (caseless) {
    // The longest stretch of characters that match only their own ASCII case pair.
    std::size_t best_start = 0, best_length = 0;
    // In "task_id" the letters "s" and "k" split the literal into "ta" and "_id", and "_id" is
    // kept. Of two equally long stretches the earlier one stays.
    for (std::size_t i = 0; i < literal.size();) {
      std::size_t j = i;
      while (j < literal.size() && caseless_safe(static_cast<unsigned char>(literal[j]))) ++j;
      if (j - i > best_length) {
        best_start = i;
        best_length = j - i;
      }
      i = j + 1;
    }
    needle = literal.substr(best_start, best_length);
  }
  // Reached with an empty literal, or in caseless matching with one made only of unusable
  // characters, such as "sk".
  if (needle.empty()) return std::nullopt;
  LiteralFinder finder;
  finder.m_caseless = caseless;
  finder.m_needle.reserve(needle.size());
  for (const char c : needle) {
    finder.m_needle += caseless ? static_cast<char>(to_lower(static_cast<unsigned char>(c))) : c;
  }
  const auto score = [&](std::size_t i) { return commonness(static_cast<unsigned char>(finder.m_needle[i])); };
  std::size_t first = 0;
  // In "the_zoo" the "z" (155) becomes the first byte, and the loop further down picks "_" (160)
  // as the second.
  for (std::size_t i = 1; i < finder.m_needle.size(); ++i) {
    if (score(i) < score(first)) first = i;
  }
  // The search for the second byte must not start at the first one: no score is lower than that
  // one's, so both offsets would stay the same.
  std::size_t second = first == 0 && finder.m_needle.size() > 1 ? 1 : 0;
  for (std::size_t i = 0; i < finder.m_needle.size(); ++i) {
    if (i != first && score(i) < score(second)) second = i;
  }
  if (finder.m_needle.size() == 1) second = first;
  finder.m_first = first;
  finder.m_second = second;
  // A byte without a case pair gets the same value twice, so find can compare against both values
  // without asking which kind it has.
  const auto cases = [&](std::size_t i, unsigned char& lo, unsigned char& hi) {
    const auto c = static_cast<unsigned char>(finder.m_needle[i]);
    lo = c;
    hi = caseless ? to_upper(c) : c;
  };
  cases(first, finder.m_first_lo, finder.m_first_hi);
  cases(second, finder.m_second_lo, finder.m_second_hi);
  return finder;
}

// Needs size() readable bytes at `at`; the loop conditions in find ensure that before the call.
bool LiteralFinder::verify(const char* at) const {
  if (!m_caseless) return std::memcmp(at, m_needle.data(), m_needle.size()) == 0;
  for (std::size_t i = 0; i < m_needle.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(m_needle[i])) return false;
  }
  return true;
}

std::size_t LiteralFinder::find(std::string_view text, std::size_t from) const {
  const std::size_t n = text.size();
  const std::size_t m = m_needle.size();
  // The test of `from` against n comes first because n - from is unsigned and would wrap.
  if (m == 0 || from > n || n - from < m) return std::string_view::npos;
  const char* data = text.data();
  // A single byte with only one form needs no further check, so the memchr hit is already the
  // answer.
  if (m == 1 && m_first_lo == m_first_hi) {
    const void* hit = std::memchr(data + from, m_first_lo, n - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : std::string_view::npos;
  }
  std::size_t pos = from;
  const std::size_t far = m_first > m_second ? m_first : m_second;
#if defined(__SSE2__)
  const __m128i first_lo = _mm_set1_epi8(static_cast<char>(m_first_lo));
  const __m128i first_hi = _mm_set1_epi8(static_cast<char>(m_first_hi));
  const __m128i second_lo = _mm_set1_epi8(static_cast<char>(m_second_lo));
  const __m128i second_hi = _mm_set1_epi8(static_cast<char>(m_second_hi));
  // A block of 16 candidate starts needs 16 readable bytes at both offsets and room for the needle.
  while (pos + far + 16 <= n && pos + 15 + m <= n) {
    // Lane k of both blocks belongs to the same candidate start, pos + k, because each load is
    // shifted by its own offset.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + m_first));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + m_second));
    const __m128i hit_a = _mm_or_si128(_mm_cmpeq_epi8(a, first_lo), _mm_cmpeq_epi8(a, first_hi));
    const __m128i hit_b = _mm_or_si128(_mm_cmpeq_epi8(b, second_lo), _mm_cmpeq_epi8(b, second_hi));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hit_a, hit_b)));
    // Bit k stands for the start pos + k. The lowest bit is taken first, so the earliest
    // occurrence is returned: the mask 0b10010 tries pos + 1, then pos + 4.
    while (mask != 0) {
      const std::size_t at = pos + static_cast<std::size_t>(__builtin_ctz(mask));
      if (verify(data + at)) return at;
      mask &= mask - 1;
    }
    pos += 16;
  }
#endif
  // Takes the starts the blocks left over, or all of them without SSE2. Here only the first rare
  // byte filters before the full check.
  for (; pos + m <= n; ++pos) {
    const auto a = static_cast<unsigned char>(data[pos + m_first]);
    if (a != m_first_lo && a != m_first_hi) continue;
    if (verify(data + pos)) return pos;
  }
  return std::string_view::npos;
}

std::size_t count_line_feeds(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  const char* data = text.data();
#if defined(__SSE2__)
  // Each hit subtracts one from a byte counter (a hit compares as -1); the byte counters are summed
  // before they can overflow.
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= text.size()) {
    __m128i counters = zero;
    // A lane gains at most one per round and a byte holds at most 255, so a batch ends after 255
    // blocks, or 4080 bytes.
    for (int round = 0; round < 255 && i + 16 <= text.size(); ++round, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(block, feed));
    }
    // Adds up the sixteen counters as two 64-bit halves, which are then read out one after the
    // other.
    const __m128i sums = _mm_sad_epu8(counters, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  // Counts the last bytes that fill no block: of 40 bytes, the final 8.
  for (; i < text.size(); ++i) count += data[i] == '\n';
  return count;
}

}  // namespace zolt::search::detail
