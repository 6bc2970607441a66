// Removing the files an earlier run left behind in a folder of per-run files (one per port): those whose
// names fit the pattern, other than this run's own, last changed more than a given age ago.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zolt::base {

// Files are judged without following links; "older" means strictly more than `max_age_s` seconds.
void remove_stale_files(const std::string& folder, std::string_view prefix, std::string_view suffix,
                        std::string_view own_name, std::int64_t max_age_s);

}  // namespace zolt::base
