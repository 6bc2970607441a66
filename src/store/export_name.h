// The file name suggested for an export and the one dialog filter its extension selects.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zolt::store {

// Keeps letters (Unicode Alphabetic), numbers (Nd, Nl, No), space, ".", "_" and "-"; at most 120 of them.
std::string clean_export_name(std::string_view name);

// "md", "txt" or "json" when the cleaned name ends in one of them after its last "."; else nothing.
std::optional<std::string> export_filter_extension(std::string_view cleaned);

// Largest content export_save writes: 20 MiB.
inline constexpr std::size_t kExportMaxBytes = std::size_t{20} * 1024 * 1024;

}  // namespace zolt::store
