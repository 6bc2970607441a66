// The ordered schema migrations of zolt.db; the table's length is the schema version this build supports.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zolt::store {

struct Migration {
  std::string_view name;
  std::string_view sql;
};

// Migration n (1-based) brings the schema from version n-1 to n. A released migration never changes.
extern const std::array<Migration, 10> kMigrations;

inline constexpr std::uint32_t kSchemaVersion = 10;

}  // namespace zolt::store
