#include "dictation/dictionary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/code_points.h"
#include "base/json.h"

namespace zolt::dictation {

namespace {

// A dictionary is a few dozen short rows; anything this large is not one.
constexpr std::size_t kLargestDictionary = 4 * 1024 * 1024;

std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  std::optional<std::string> text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= kLargestDictionary) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

}  // namespace

std::string dictionary_path(const std::string& data_dir) {
  return data_dir + "/voice/dictionary.json";
}

Vocabulary builtin_vocabulary() {
  return {};
}

std::optional<Vocabulary> dictionary_read(const std::string& path) {
  auto text = read_small_file(path);
  if (!text) return std::nullopt;
  std::string_view body(*text);
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const Json value = Json::parse(body, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  Vocabulary entries;
  for (const auto& [heard, written] : value.items()) {
    if (!written.is_string()) continue;
    const auto heard_form = base::trim_unicode_white_space(heard);
    const auto written_form = base::trim_unicode_white_space(written.get_ref<const std::string&>());
    if (heard_form.empty() || written_form.empty()) continue;
    entries[std::string(heard_form)] = std::string(written_form);
  }
  return entries;
}

}  // namespace zolt::dictation
