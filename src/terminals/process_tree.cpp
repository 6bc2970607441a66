#include "terminals/process_tree.h"

#include <dirent.h>
#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <string_view>

namespace zolt::terminals {

namespace {

struct StatLine {
  pid_t ppid = 0;
  char state = '?';
  std::uint64_t start_time = 0;
};

std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[1024];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

std::optional<StatLine> read_stat(pid_t pid) {
  const auto text = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // The command name may hold spaces and parentheses; the fields after it start past the last ')'.
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;  // fields[0] is field 3 (the state)
  std::string_view rest(*text);
  rest.remove_prefix(close + 1);
  while (!rest.empty()) {
    const std::size_t begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const std::size_t length = std::min(rest.find_first_of(" \n"), rest.size());
    fields.push_back(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  StatLine line;
  line.state = fields[0].front();
  const auto number = [](std::string_view field, auto& value) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
  };
  if (!number(fields[1], line.ppid) || !number(fields[19], line.start_time)) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::uint64_t> process_start_time(pid_t pid) {
  const auto line = read_stat(pid);
  if (!line || line->state == 'Z' || line->state == 'X') return std::nullopt;
  return line->start_time;
}

std::vector<ProcessStamp> process_tree_snapshot(const std::vector<pid_t>& roots) {
  std::multimap<pid_t, ProcessStamp> children;
  std::map<pid_t, ProcessStamp> all;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      pid_t pid = 0;
      const std::string_view name(entry->d_name);
      const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
      if (error != std::errc() || end != name.data() + name.size()) continue;
      const auto line = read_stat(pid);
      if (!line || line->state == 'Z') continue;
      const ProcessStamp stamp{pid, line->start_time};
      all.emplace(pid, stamp);
      children.emplace(line->ppid, stamp);
    }
    ::closedir(proc);
  }
  std::vector<ProcessStamp> out;
  std::vector<pid_t> queue;
  for (const pid_t root : roots) {
    const auto found = all.find(root);
    if (found == all.end()) continue;
    out.push_back(found->second);
    queue.push_back(root);
  }
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const auto [first, last] = children.equal_range(queue[i]);
    for (auto it = first; it != last; ++it) {
      out.push_back(it->second);
      queue.push_back(it->second.pid);
    }
  }
  return out;
}

std::size_t kill_survivors(const std::vector<ProcessStamp>& processes) {
  std::size_t killed = 0;
  for (const auto& stamp : processes) {
    if (process_start_time(stamp.pid) != stamp.start_time) continue;
    if (::kill(stamp.pid, SIGKILL) == 0) ++killed;
  }
  return killed;
}

}  // namespace zolt::terminals
