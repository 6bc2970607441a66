// The clean-up of a transcript: filler words, vocabulary spellings, spacing and a closing full stop.
#pragma once

#include <string>
#include <string_view>

#include "dictation/types.h"

namespace zolt::dictation {

struct CleanOptions {
  bool clean_fillers = true;
  bool punctuate = true;
};

// The cleaned text; may be empty (the caller then reports that no words were recognized).
// `vocabulary` is the take's heard -> written pairs (the built-in ones overlaid by the user's dictionary).
std::string clean_transcript(std::string_view text, const CleanOptions& options, const Vocabulary& vocabulary);
std::string clean_transcript(std::string_view text, const DictationConfig& config);

// White space before , . ! ? ; : goes, runs of two or more white-space characters become one space,
// and both ends are trimmed.
std::string tidy_spacing(std::string_view text);

}  // namespace zolt::dictation
