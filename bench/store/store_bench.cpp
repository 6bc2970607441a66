// store_bench: the audit log's writes and the bookmark search against the same statements run by the
// sqlite3 shell on the same kind of file with the same settings; prints each ratio (ours / shell).
//
//   store_bench [--dir FOLDER] [--audit N] [--searches N] [--bookmarks N]
//
// FOLDER defaults to /dev/shm when it exists: on a disk every write commits with an fsync, which then
// dominates both sides equally and hides the cost of the code under test.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/time.h"
#include "store/audit.h"
#include "store/bookmarks.h"
#include "store/database.h"
#include "store/db_open.h"

namespace {

using namespace zolt;

// The counts drive both sides alike, so a ratio compares equal amounts of work. `dir` starts empty
// and must be set before a bench runs, which `main` does.
struct Options {
  std::string dir;
  int audit = 100'000;
  int searches = 10'000;
  int bookmarks = 1'000;
};

// Quotes text as an SQL literal by doubling each single quote: it's becomes 'it''s'. Backslashes
// pass unchanged, as SQLite gives them no meaning in a literal, so the LIKE escapes reach the
// shell's statement intact.
std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A fresh, fully migrated database file in its own folder.
std::string fresh_database(const std::string& base, const std::string& name) {
  // Whatever an earlier call left under this name goes first, so that no old rows add to the work
  // measured.
  const std::string folder = base + "/" + name;
  std::filesystem::remove_all(folder);
  const std::string path = folder + "/zolt.db";
  if (!store::db_open(path)) {
    std::fprintf(stderr, "store_bench: could not create %s\n", path.c_str());
    std::exit(2);
  }
  return path;
}

// Runs the sqlite3 shell on `path` with the program's connection settings and `script`; answers seconds.
double run_shell(const std::string& path, const std::string& script) {
  base::SpawnOptions options;
  options.argv = {"sqlite3", path};
  options.stdin_mode = base::Stdio::Pipe;
  options.stdout_mode = base::Stdio::Pipe;
  options.stderr_mode = base::Stdio::Pipe;
  // These settings hold for one connection or file, so they lead the script and run before its
  // first statement.
  const std::string input = ".timeout 5000\nPRAGMA journal_mode = WAL;\nPRAGMA foreign_keys = ON;\n" + script;
  // The clock covers the shell's own start and its parsing of the script; building the script is
  // done before the call and is not counted.
  const auto start = base::monotonic_ms();
  auto run = base::run_capture(options, -1, input);
  const auto elapsed = static_cast<double>(base::monotonic_ms() - start) / 1000.0;
  // Text on standard error fails the run too: the shell reading a script from its input goes on
  // after a failed statement, and skipped work would pass for speed.
  if (!run || !run->status.success() || !run->err.empty()) {
    std::fprintf(stderr, "store_bench: sqlite3 failed: %s\n", run ? run->err.c_str() : "could not start");
    std::exit(2);
  }
  return elapsed;
}

// Cycles through eight words; `i` must not be negative. "50%" and "a_b" hold LIKE wildcards, so
// they exercise the escaping.
std::string query_for(int i) {
  static const char* kWords[] = {"error", "build", "50%", "a_b", "test", "missing", "Agent", "zz"};
  return kWords[i % 8];
}

void report(const char* what, double ours, double shell) {
  std::printf("%-34s zolt %8.3f s   sqlite3 shell %8.3f s   ratio %.2f\n", what, ours, shell, ours / shell);
}

void bench_audit(const Options& options) {
  const std::string ours_path = fresh_database(options.dir, "audit-zolt");
  store::Database db(store::db_open(ours_path).value());
  const auto start = base::monotonic_ms();
  for (int i = 0; i < options.audit; ++i) {
    store::audit_record(db, "bench.action", fmt::format("target-{}", i));
  }
  const double ours = static_cast<double>(base::monotonic_ms() - start) / 1000.0;

  // A second file, so that the shell also starts with an empty log rather than one already holding
  // our rows.
  const std::string shell_path = fresh_database(options.dir, "audit-shell");
  std::string script;
  const auto ts = store::wall_clock_ms();
  for (int i = 0; i < options.audit; ++i) {
    // No BEGIN surrounds the inserts, so each one commits by itself.
    script += fmt::format(
        "INSERT INTO audit_log (ts_ms, actor, action, target, detail) VALUES ({}, 'user', 'bench.action', "
        "'target-{}', NULL);\n",
        ts, i);
  }
  const double shell = run_shell(shell_path, script);
  report(fmt::format("audit_record x{}", options.audit).c_str(), ours, shell);
}

void bench_search(const Options& options) {
  const std::string path = fresh_database(options.dir, "bookmarks");
  store::Database db(store::db_open(path).value());
  {
    // The inner block gives the connection back before the timed loop locks it again.
    auto connection = db.lock();
    (void)connection->exec_script("BEGIN");
    for (int i = 0; i < options.bookmarks; ++i) {
      store::BookmarkInput input;
      // Stepping by 7 through eight words still reaches each of them: bookmark 3 gives 21 % 8 = 5,
      // "missing".
      input.label = fmt::format("bookmark {} {}", i, query_for(i * 7));
      input.kind = "screen";
      // "build" and "test" are in every content, so with 1,000 bookmarks those searches reach the
      // limit of 200; "zz" is found in the filler only where i % 26 is 25.
      input.content = fmt::format("line one of the agent's output {}\nthe build went well, {} test passed\n{}", i,
                                  i % 13, std::string(200, static_cast<char>('a' + i % 26)));
      input.source = fmt::format("Agent pane {}", i % 5);
      (void)store::bookmark_insert(*connection, input);
    }
    (void)connection->exec_script("COMMIT");
  }
  const auto start = base::monotonic_ms();
  std::size_t rows = 0;
  for (int i = 0; i < options.searches; ++i) {
    // Locked anew for each search, so the cost of taking the connection is part of our time.
    auto connection = db.lock();
    auto list = store::bookmark_search(*connection, query_for(i), 200);
    rows += list ? list->size() : 0;
  }
  const double ours = static_cast<double>(base::monotonic_ms() - start) / 1000.0;

  // The shell still fetches and formats the rows, but sending them through the pipe is left out of
  // its time.
  std::string script = ".output /dev/null\n";
  for (int i = 0; i < options.searches; ++i) {
    // The pattern comes from the program's own helper, so both sides look for the same text.
    const std::string pattern = store::bookmark_like_pattern(query_for(i));
    script += fmt::format(
        "SELECT id, label, kind, content, source, engine, session_id, workspace, created_ms FROM bookmarks "
        "WHERE {0} = '%%' OR label LIKE {0} ESCAPE '\\' OR content LIKE {0} ESCAPE '\\' OR source LIKE {0} "
        "ESCAPE '\\' ORDER BY created_ms DESC, id DESC LIMIT 200;\n",
        sql_text(pattern));
  }
  // Runs on the file just searched, so both sides read the same bookmarks.
  const double shell = run_shell(path, script);
  report(fmt::format("bookmark search x{} ({} rows)", options.searches, options.bookmarks).c_str(), ours, shell);
  std::printf("  (%zu bookmarks answered in all)\n", rows);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  struct stat info{};
  options.dir = ::stat("/dev/shm", &info) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  // Arguments are taken in pairs: an unknown name is skipped with its value, and a last name
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--dir") == 0)
      options.dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--audit") == 0)
      options.audit = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--searches") == 0)
      options.searches = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--bookmarks") == 0)
      options.bookmarks = std::atoi(argv[i + 1]);
  }
  // The process id keeps simultaneous runs apart, and it makes the final `remove_all` delete this
  // subfolder alone, not the FOLDER the user gave.
  options.dir += fmt::format("/zolt-store-bench-{}", ::getpid());
  std::filesystem::create_directories(options.dir);
  std::printf("store_bench in %s (ratio = zolt time / sqlite3 shell time; below 1 is faster)\n", options.dir.c_str());
  bench_audit(options);
  bench_search(options);
  std::filesystem::remove_all(options.dir);
  return 0;
}
