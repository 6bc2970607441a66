#include "terminals/process_tree.h"

#include <dirent.h>
#include <signal.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace zolt::terminals {

namespace {

struct StatLine {
  pid_t ppid = 0;
  char state = '?';
  std::uint64_t start_time = 0;
};

std::optional<StatLine> read_stat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  if (!file) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses; the fields after it start past the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  StatLine line;
  rest >> line.state >> line.ppid;
  std::string skip;
  for (int field = 5; field < 22; ++field) rest >> skip;  // fields 5 to 21
  rest >> line.start_time;
  if (!rest) return std::nullopt;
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
