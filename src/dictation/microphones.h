// The capture devices the user can choose for dictation, as ALSA names them.
#pragma once

#include <string>
#include <vector>

namespace zolt::dictation {

// The names of the ALSA PCM devices that can record, sorted in byte order, each once. Never fails:
// a device that cannot be opened is left out, and a failed enumeration gives an empty list.
std::vector<std::string> list_microphones();

}  // namespace zolt::dictation
