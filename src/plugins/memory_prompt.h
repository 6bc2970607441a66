// The memory text given to a launched agent: the enabled notes of its folder, teammate and mission,
// ordered and cut to a budget of characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/connection.h"

namespace zolt::plugins {

struct MemoryPrompt {
  std::vector<std::int64_t> ids;    // the entries in the text, in text order
  std::optional<std::string> text;  // none when no entry fit
  std::uint32_t left_out = 0;       // enabled entries that did not fit
};

// {"text", "ids", "leftOut"} in this order.
Json memory_prompt_to_json(const MemoryPrompt& prompt);

// The budget a launch without a brief has, and the total a brief and its memory stay within.
inline constexpr std::size_t kMemoryPromptBudget = 6000;
inline constexpr std::size_t kBriefWithMemoryMax = 12'000;

// The budget for a launch whose trimmed brief has `brief_chars` characters (0: no brief).
std::size_t memory_budget_for_brief(std::size_t brief_chars);

// Gathers the enabled entries of the folder, the teammate and the mission and writes as many as fit into
// `budget` characters. The caller holds the database lock. Writes nothing.
Result<MemoryPrompt> build_memory_prompt(store::Connection& connection, std::optional<std::string> root,
                                         std::optional<std::int64_t> teammate_id, std::optional<std::string> mission_id,
                                         std::size_t budget);

}  // namespace zolt::plugins
