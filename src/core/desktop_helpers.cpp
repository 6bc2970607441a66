/*
 * Finds programs and runs desktop ones as child processes with the environment from
 * child_environment(). A search over PATH ends in find_program, which tests one candidate per
 * folder. xdg_open_path leaves the waiting to a thread, while run_dialog_program blocks until the
 * dialog ends and turns its exit into an outcome. show_message_dialog relies on that outcome to
 * tell a dialog program that did not start from a user's no.
 */
#include "core/desktop_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/join.h"
#include "base/process.h"
#include "base/thread.h"
#include "core/child_environment.h"

namespace zolt::core {

namespace {

// stat follows links, so a link to a program passes. The regular-file test is needed because
// folders usually carry the execute bit as well.
bool is_executable_file(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_program(std::string_view name, const std::vector<std::string>& folders) {
  if (name.empty()) return std::nullopt;
  for (const auto& folder : folders) {
    if (folder.empty() || folder.front() != '/') continue;
    // An absolute name ignores the folder it is paired with, but is still tested only if the list
    // holds at least one absolute folder.
    const std::string candidate =
        name.front() == '/' ? std::string(name) : (std::filesystem::path(folder) / std::string(name)).string();
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::vector<std::string> folders;
  for (const std::string_view folder : base::split(path, ':')) folders.emplace_back(folder);
  return find_program(name, folders);
}

Result<void> xdg_open_path(const std::string& path) {
  std::error_code ec;
  std::string target = path;
  // A path that is missing or cannot be examined counts as a file, so its parent is opened:
  // /a/b.txt opens /a. A bare b.txt has no parent and is passed on as it is. With ec, is_directory
  // reports errors without throwing.
  if (!std::filesystem::is_directory(path, ec)) {
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) target = parent.string();
  }
  base::SpawnOptions options;
  options.argv = {"xdg-open", target};
  options.env = child_environment();
  options.stdin_mode = base::Stdio::Inherit;
  options.stdout_mode = base::Stdio::Inherit;
  options.stderr_mode = base::Stdio::Inherit;
  options.kill_on_drop = false;
  // What the desktop opens (a file manager, a browser) is the user's and stays when the program ends.
  options.outlives_program = true;
  // Shared so that the child lives on in the thread's closure after this function returns, yet
  // stays in reach for detach() when no thread can be started.
  auto child = std::make_shared<base::Process>(TRY(base::Process::spawn(options)));
  // The caller does not wait; a small thread reaps the child so it never lingers as a zombie.
  if (!base::start_thread("zolt-xdg-open", [child] { child->wait(); })) child->detach();
  return {};
}

DialogOutcome run_dialog_program(const std::string& program, const std::vector<std::string>& args) {
  base::SpawnOptions options;
  options.argv = {program};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = child_environment();
  options.stdin_mode = base::Stdio::Inherit;
  options.stdout_mode = base::Stdio::Inherit;
  options.stderr_mode = base::Stdio::Inherit;
  auto child = base::Process::spawn(options);
  if (!child) return DialogOutcome::NotStarted;
  return child->wait().success() ? DialogOutcome::Succeeded : DialogOutcome::Failed;
}

bool show_message_dialog(const std::string& text, MessageKind kind) {
  std::fprintf(stderr, "%s\n", text.c_str());
  const bool question = kind == MessageKind::Question;
  // --default-cancel puts the focus on the No button, so a stray Enter does not say yes, and
  // --no-markup shows characters such as < and & in a path or an error as they are.
  auto outcome = question ? run_dialog_program("zenity", {"--question", "--title=ZOLTMIRVA", "--default-cancel",
                                                          "--no-markup", "--text", text})
                          : run_dialog_program("zenity", {"--error", "--title=ZOLTMIRVA", "--no-markup", "--text", text});
  // Only a program that did not start is replaced by kdialog. A no ends zenity with a non-zero
  // status, which is Failed, and must not bring up the question a second time.
  if (outcome == DialogOutcome::NotStarted) {
    outcome = question ? run_dialog_program("kdialog", {"--title", "ZOLTMIRVA", "--warningyesno", text})
                       : run_dialog_program("kdialog", {"--title", "ZOLTMIRVA", "--error", text});
  }
  // An error message answers false however it was closed.
  return question && outcome == DialogOutcome::Succeeded;
}

}  // namespace zolt::core
