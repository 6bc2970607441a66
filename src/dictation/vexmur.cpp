#include "dictation/vexmur.h"

namespace zolt::dictation {

// The sibling application's settings are read by the import; until it lands, nothing is found there.
std::optional<std::string> vexmur_setting(std::string_view) {
  return std::nullopt;
}

}  // namespace zolt::dictation
