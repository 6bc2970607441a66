/*
 * Parses process figures out of /proc and orders a process tree from a parent map. The reader and
 * the pid listing share one strict number parser, so a malformed field rejects the whole record
 * and a non-numeric directory name is passed over. The tree walk touches no files: it works on the
 * map its caller supplies.
 */
#include "base/proc_stat.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <string_view>

#include "base/atomic_file.h"

namespace zolt::base {

namespace {

template <typename Number>
bool parse_whole(std::string_view text, Number& value) {
  // The number must fill the text: "12" parses, "12a" and an empty text do not.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  const auto text = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // The command name may hold spaces and parentheses; the fields after it start past the last ')'.
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;  // fields[0] is field 3 of the line (the state)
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
  // Field N of the line is fields[N - 3]; the last one read here is field 24 (resident pages).
  if (fields.size() < 22 || fields[0].size() != 1) return std::nullopt;
  // Takes the field number of the stat line, so field(14) is fields[11]; the size check above
  // keeps field(24), fields[21], in range.
  const auto field = [&](std::size_t number) { return fields[number - 3]; };
  ProcStat stat;
  stat.pid = pid;
  stat.state = fields[0].front();
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  if (!parse_whole(field(4), stat.parent) || !parse_whole(field(5), stat.group) || !parse_whole(field(6), stat.session) || !parse_whole(field(14), user) || !parse_whole(field(15), system) ||
      !parse_whole(field(22), stat.start_time) || !parse_whole(field(24), stat.resident_pages)) {
    return std::nullopt;
  }
  stat.cpu_ticks = user + system;
  return stat;
}

std::vector<pid_t> list_proc_pids() {
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  while (const dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    if (parse_whole(std::string_view(entry->d_name), pid) && pid > 0) pids.push_back(pid);
  }
  ::closedir(proc);
  return pids;
}

std::vector<pid_t> process_tree_walk(const std::map<pid_t, pid_t>& parents, const std::vector<pid_t>& roots) {
  // Turned round to parent to children, so each step of the walk is a lookup and not a scan of all
  // processes.
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, parent] : parents) children.emplace(parent, pid);
  std::vector<pid_t> out;
  std::set<pid_t> seen;
  for (const pid_t root : roots) {
    if (seen.insert(root).second) out.push_back(root);
  }
  // The output doubles as the queue, indexed because push_back may move its storage. With 2 and 3
  // under 1, and 4 under 2, root 1 gives 1, 2, 3, 4. The seen set also ends the walk if the map
  // holds a cycle.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto [first, last] = children.equal_range(out[i]);
    for (auto it = first; it != last; ++it) {
      if (seen.insert(it->second).second) out.push_back(it->second);
    }
  }
  return out;
}

}  // namespace zolt::base
