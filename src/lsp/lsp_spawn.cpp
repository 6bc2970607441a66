/*
 * Turns the description of a server into a running session. lsp_spawn starts the process with its
 * three standard streams piped, takes the pipe ends out of the process object and gives each to a
 * thread of its own. Control then passes to those threads: the session lives on through the
 * registry and the output reader, and the caller keeps only the session number and the command
 * text.
 */
#include "lsp/lsp_spawn.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "base/thread.h"
#include "lsp/command_spec.h"
#include "lsp/lsp_threads.h"

namespace zolt::lsp {

namespace {

// The system's own words for why the program did not start, without the path in front.
std::string start_failure_text(const AppError& error) {
  // A NotFound error gets the text of ENOENT whether or not it carries an errno; other errors use
  // their errno when it is not zero, and the rest fall back to their general message.
  if (error.kind() == ErrorKind::NotFound) return IoError::from_errno(ENOENT).text;
  if (error.io_cause() && error.io_cause()->os_errno != 0) return IoError::from_errno(error.io_cause()->os_errno).text;
  return app_error_message(error);
}

// Keeps the text of the error but makes it an internal one, whatever its kind was.
AppError thread_failure(const AppError& error) {
  return AppError::internal(app_error_message(error));
}

}  // namespace

Result<LspStarted> lsp_spawn(const std::shared_ptr<LspRegistry>& registry, const LspServerInfo& info,
                             const std::string& folder, LspEventSink sink, std::vector<std::string> env) {
  if (!info.command || !info.program) {
    return std::unexpected(AppError::not_found(fmt::format("{} is not installed ({})", info.name, info.install_hint)));
  }
  auto spec = command_spec_new(*info.program);
  for (const auto& arg : info.args) spec.args.push_back(arg);

  base::SpawnOptions options;
  options.argv.push_back(spec.program);
  for (auto& arg : spec.args) options.argv.push_back(std::move(arg));
  options.cwd = folder;
  options.env = std::move(env);
  options.stdin_mode = base::Stdio::Pipe;
  options.stdout_mode = base::Stdio::Pipe;
  options.stderr_mode = base::Stdio::Pipe;
  auto process = base::Process::spawn(options);
  if (!process) {
    return std::unexpected(
        AppError::internal(fmt::format("could not start {}: {}", info.name, start_failure_text(process.error()))));
  }

  auto session = std::make_shared<LspSession>();
  const pid_t pid = process->pid();
  // Killing the group negates this number, and kill(-1) would reach every process the user may
  // signal, so a pid below 2 is never stored. The getpgid check keeps out a server that does not
  // lead its group, whose group could be someone else's.
  if (pid >= 2 && ::getpgid(pid) == pid) session->process_group = pid;
  base::UniqueFd input = std::move(process->stdin_pipe());
  base::UniqueFd output = std::move(process->stdout_pipe());
  base::UniqueFd errors = std::move(process->stderr_pipe());
  // Read before the process is moved into the session; the output reader polls it to learn of the
  // exit.
  const int pidfd = process->pidfd();
  session->child.emplace(std::move(*process));
  if (!input) return std::unexpected(AppError::internal("no stdin"));
  if (!output) return std::unexpected(AppError::internal("no stdout"));
  if (!errors) return std::unexpected(AppError::internal("no stderr"));

  // fetch_add returns the value before the addition, so the first session gets number 1.
  session->number = registry->next_number.fetch_add(1) + 1;
  const std::string suffix = std::to_string(session->number);
  // The writer gets the queue and the byte count but not the session, so it does not keep the
  // session alive.
  auto writer =
      base::start_thread("zolt-lsp-in-" + suffix, [input = std::make_shared<base::UniqueFd>(std::move(input)),
                                                   queue = session->input, queued = session->queued_bytes,
                                                   number = session->number]() mutable {
        run_input_writer(number, std::move(*input), std::move(queue), std::move(queued));
      });
  if (!writer) {
    lsp_kill(*session);
    return std::unexpected(thread_failure(writer.error()));
  }
  {
    // Registered before the output reader starts, because that reader erases the entry when the
    // server ends; an entry added after a very short run would stay behind.
    std::lock_guard lock(registry->lock);
    registry->sessions.emplace(session->number, session);
  }
  auto drop = [&](const AppError& error) -> AppError {
    // A session without its readers could never end: it is taken out again and its server killed.
    {
      std::lock_guard lock(registry->lock);
      registry->sessions.erase(session->number);
    }
    lsp_kill(*session);
    return thread_failure(error);
  };
  auto reader =
      base::start_thread("zolt-lsp-out-" + suffix,
                         [registry, session, pidfd, output = std::make_shared<base::UniqueFd>(std::move(output)),
                          sink]() mutable { run_output_reader(registry, session, pidfd, std::move(*output), sink); });
  if (!reader) return std::unexpected(drop(reader.error()));
  auto error_reader =
      base::start_thread("zolt-lsp-err-" + suffix, [errors = std::make_shared<base::UniqueFd>(std::move(errors)),
                                                    sink]() mutable { run_error_reader(std::move(*errors), sink); });
  if (!error_reader) return std::unexpected(AppError::internal(app_error_message(error_reader.error())));
  return LspStarted{*info.command, session->number};
}

}  // namespace zolt::lsp
