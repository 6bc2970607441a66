// Speech output: one text at a time read aloud by espeak-ng, espeak or speech-dispatcher's spd-say,
// with "speech-ended" when a text finishes by itself.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"

namespace zolt::dictation {

// Whether a regular file called `name` (links followed; execute bit not checked) is in a folder of
// `path_value` (":"-separated), else in /usr/bin or /usr/local/bin. Empty and relative entries of the
// search path are skipped: a program is never taken from whatever folder the program happens to run in.
inline const std::vector<std::string> kProgramFallbackFolders = {"/usr/bin", "/usr/local/bin"};
std::optional<std::string> find_program_file(std::string_view name, std::optional<std::string_view> path_value,
                                             const std::vector<std::string>& fallbacks = kProgramFallbackFolders);
bool program_on_path(std::string_view name, const std::vector<std::string>& fallbacks = kProgramFallbackFolders);

struct SpeechOptions {
  // The environment of the speech programs (NAME=value entries); unset means this process's.
  std::function<std::vector<std::string>()> environment;
  // Told the number of a speech that ended by itself.
  std::function<void(std::uint64_t)> on_ended;
  // How often the waiter looks whether the speech program has ended.
  std::int64_t poll_ms = 150;
  // Folders searched after PATH.
  std::vector<std::string> fallback_folders = kProgramFallbackFolders;
  // How long a stop waits for "spd-say -S".
  std::int64_t stop_wait_ms = 5'000;
};

class SpeechOutput : public std::enable_shared_from_this<SpeechOutput> {
 public:
  static std::shared_ptr<SpeechOutput> create(SpeechOptions options);

  // espeak-ng, espeak or spd-say is installed.
  bool available() const;
  // Stops what is being said and starts `text`; answers the new speech's number (from 1), or a
  // sentence for the user.
  std::expected<std::uint64_t, std::string> say(std::string_view text);
  // Stops the current speech without "speech-ended"; true when something was speaking.
  bool kill();

 private:
  explicit SpeechOutput(SpeechOptions options) : m_options(std::move(options)) {}

  enum class Kind { Espeak, SpdSay };
  struct Current {
    std::uint64_t number = 0;
    Kind kind = Kind::Espeak;
    base::Process child;
  };

  void wait_for_end(std::uint64_t number);
  std::optional<std::string> find(std::string_view name) const;
  std::vector<std::string> environment() const;

  SpeechOptions m_options;
  std::mutex m_mutex;
  std::optional<Current> m_current;
  std::uint64_t m_last_number = 0;  // under m_mutex
};

}  // namespace zolt::dictation
