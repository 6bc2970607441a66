#include "plugins/memory_redaction.h"

#include <cstdlib>
#include <string>

namespace zolt::plugins {

namespace {

struct PatternSource {
  const char* pattern;
  const char* label;
  bool caseless;
  bool dotall;
};

// The vendors' published prefixes. Anthropic's "sk-ant-" begins with OpenAI's "sk-": it comes first so
// such a key is counted once, under its own label.
constexpr PatternSource kSources[] = {
    {R"(\bsk-ant-[A-Za-z0-9_-]{20,})", "Anthropic key", false, false},
    {R"(\bsk-(?:proj-)?[A-Za-z0-9_-]{20,})", "OpenAI-style key", false, false},
    {R"(\b(?:ghp|gho|ghu|ghs|ghr|github_pat)_[A-Za-z0-9_]{20,})", "GitHub token", false, false},
    {R"(\bAKIA[0-9A-Z]{16}\b)", "AWS access key", false, false},
    {R"(\bAIza[0-9A-Za-z_-]{35}\b)", "Google API key", false, false},
    {R"(\bxox[baprs]-[A-Za-z0-9-]{10,})", "Slack token", false, false},
    {R"(\b(Bearer\s+)[A-Za-z0-9._~+/-]{20,}=*)", "Bearer token", false, false},
    {R"(-----BEGIN (?:[A-Z ]* )?PRIVATE KEY-----.*?-----END (?:[A-Z ]* )?PRIVATE KEY-----)", "Private key", false,
     true},
    {R"(\b((?:api[_-]?key|secret|token|password|passwd)\s*[:=]\s*["']?)[^\s"']{8,})", "Assigned secret", true, false},
};

constexpr std::string_view kRedactedMark = "[REDACTED";

std::vector<RedactionPattern> compile_patterns() {
  std::vector<RedactionPattern> patterns;
  for (const auto& source : kSources) {
    base::RegexOptions options;
    options.caseless = source.caseless;
    options.dotall = source.dotall;
    auto regex = base::Regex::compile(source.pattern, options);
    // The patterns are the program's own constants: one that does not compile is a build fault.
    if (!regex) std::abort();
    patterns.push_back({std::move(*regex), source.label});
  }
  return patterns;
}

Result<std::string> apply_pattern(const RedactionPattern& pattern, const std::string& text, RedactionCounts& counts) {
  std::string out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto found = TRY(pattern.regex.find(text, pos));
    if (!found || found->end() == found->start()) break;
    const auto& match = *found;
    std::size_t prefix_end = match.start();
    if (match.groups.size() > 1 && match.groups[1].first != std::string::npos) prefix_end = match.groups[1].second;
    out.append(text, pos, prefix_end - pos);
    const std::string_view rest = std::string_view(text).substr(prefix_end, match.end() - prefix_end);
    if (rest.starts_with(kRedactedMark)) {
      out.append(rest);
    } else {
      out += "[REDACTED: ";
      out += pattern.label;
      out += ']';
      ++counts[pattern.label];
    }
    pos = match.end();
  }
  if (pos < text.size()) out.append(text, pos);
  return out;
}

}  // namespace

const std::vector<RedactionPattern>& memory_redaction_patterns() {
  static const std::vector<RedactionPattern> patterns = compile_patterns();
  return patterns;
}

Result<CleanMemoryText> redact_memory_text(std::string_view text) {
  CleanMemoryText clean{std::string(text), {}};
  for (const auto& pattern : memory_redaction_patterns()) {
    clean.text = TRY(apply_pattern(pattern, clean.text, clean.redacted));
  }
  return clean;
}

}  // namespace zolt::plugins
