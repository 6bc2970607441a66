/*
 * Builds one record per catalogued agent by running the found program and looking at the
 * environment and home folder, then turns the records into JSON. detect_agents gives each agent
 * its own thread, which runs probe_agent and writes to a slot of its own; the slots are read after
 * the joins. Inside probe_agent the version is read first because the flag check needs it, and the
 * flag check comes before the mode arguments and capability flags that depend on its findings. A
 * program that is not found still gets a record, with its sign-in state and catalogue data.
 */
#include "agents/detection.h"
#include "base/join.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "agents/detail/text.h"
#include "agents/flag_check.h"
#include "base/thread.h"
#include "base/unicode.h"

namespace zolt::agents {

namespace {

bool has_digit_dot_digit(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) && text[i + 1] == '.' &&
        std::isdigit(static_cast<unsigned char>(text[i + 2]))) {
      return true;
    }
  }
  return false;
}

// stat follows symbolic links, so a link to a regular file counts, while a directory of that name
// does not.
bool is_regular_file(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool holds(const std::vector<std::string>& items, std::string_view wanted) {
  return std::find(items.begin(), items.end(), wanted) != items.end();
}

using base::join;

// An absent map becomes null and an empty one {}, so a reader can tell an agent without such
// options from one with an empty list.
Json string_lists(const std::optional<std::map<std::string, std::vector<std::string>>>& lists) {
  if (!lists) return nullptr;
  Json object = Json::object();
  for (const auto& [key, values] : *lists) object[key] = values;
  return object;
}

// The version probe's verdict: the version line, or why there is none.
void read_version(const AgentSpec& spec, const std::string& path, const ProbeLimits& limits, AgentDetection& out) {
  // An error here means there is no output to judge. Whichever path is taken, either `version` or
  // `version_error` is set, not both.
  auto probe = run_probe(path, spec.version_args, limits);
  if (!probe) {
    out.version_error = probe.error();
    return;
  }
  std::string line = version_line(*probe);
  // Some programs exit badly after printing a perfectly good version; a version number is trusted.
  if (probe->success || has_digit_dot_digit(line)) {
    out.version = std::move(line);
    return;
  }
  out.version_error = line.empty() ? fmt::format("exited with {}", probe->status_text)
                                   : fmt::format("exited with {}: {}", probe->status_text, line);
}

}  // namespace

std::string version_line(const ProbeOutput& output) {
  // Standard error is used when standard output is blank as a whole; the two streams are not
  // mixed.
  const bool use_stdout = !detail::trim(output.out).empty();
  const std::string& text = use_stdout ? output.out : output.err;
  for (auto line : detail::split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto trimmed = detail::trim(line);
    if (!trimmed.empty()) return std::string(detail::cut_at_char_boundary(trimmed, kVersionLineMaxBytes));
  }
  return {};
}

std::pair<AuthState, std::optional<std::string>> judge_sign_in(const AgentSpec& spec,
                                                               const std::optional<std::string>& home) {
  // A key variable outranks the files, and an empty one counts as unset. The evidence text names
  // the variable and leaves its value out.
  for (const auto& var : spec.key_vars) {
    const char* value = std::getenv(var.c_str());
    if (value && *value) return {AuthState::Found, fmt::format("{} is set", var)};
  }
  // With no files to look for, the lack of a key variable proves nothing, so the state is Unknown
  // rather than NotFound.
  if (spec.sign_in_files.empty()) return {AuthState::Unknown, std::nullopt};
  // The text names the first file as the representative one, though the loop below tries them all.
  const std::string missing = fmt::format("no ~/{} and no API key variable", spec.sign_in_files.front());
  if (!home) return {AuthState::NotFound, missing};
  for (const auto& file : spec.sign_in_files) {
    if (is_regular_file(*home + "/" + file)) return {AuthState::Found, fmt::format("~/{} exists", file)};
  }
  return {AuthState::NotFound, missing};
}

AgentDetection probe_agent(const AgentSpec& spec, const std::vector<std::string>& search_dirs,
                           const std::optional<std::string>& home, const ProbeLimits& limits) {
  AgentDetection out;
  out.id = spec.id;
  out.name = spec.name;
  out.vendor = spec.vendor;
  out.install_hint = spec.install_hint;
  out.noninteractive = spec.noninteractive_example;
  out.plan_note = spec.plan_note;

  // The first name that is found settles the search, even if its version probe then fails. When
  // none is found, `path`, `version`, `version_error` and `flag_check` stay unset.
  for (const auto& name : spec.executables) {
    if (auto found = find_program(name, search_dirs)) {
      // The record gets valid UTF-8 for the JSON, while the probes below run the path exactly as
      // it was found.
      out.path = base::lossy_utf8(*found);
      read_version(spec, *found, limits, out);
      if (spec.version_marker) out.flag_check = check_agent_flags(spec, *found, out.version, limits);
      break;
    }
  }

  auto [auth, detail_text] = judge_sign_in(spec, home);
  out.auth = auth;
  out.auth_detail = std::move(detail_text);

  if (spec.mode_args) {
    out.mode_args.emplace();
    // What a launch passes for each mode, as the installed version takes it.
    for (const auto mode : kAllModes) {
      (*out.mode_args)[std::string(mode_name(mode))] = *installed_mode_args(spec, out.flag_check, mode);
    }
  }
  if (spec.effort) {
    out.effort_args.emplace();
    // The catalogue's argument is listed even for efforts the installed version refuses; those are
    // named separately in the flag check. The one-element list gives the JSON the same shape as
    // the mode arguments.
    for (const auto effort : kAllEfforts) {
      (*out.effort_args)[std::string(effort_name(effort))] = {*spec.effort_arg(effort)};
    }
  }

  // Without a flag check (or with one that could not read the help) the catalogue alone decides.
  static const std::vector<std::string> kNothingMissing;
  const auto& missing = out.flag_check ? out.flag_check->missing : kNothingMissing;
  out.accepts_prompt = spec.prompt_style.kind != PromptStyle::Kind::None;
  out.accepts_brief_flag = spec.brief_flag.has_value();
  out.accepts_model = spec.model_flag && !holds(missing, *spec.model_flag);
  // check_resume_last records a refused argument list as one string joined by spaces, so the
  // lookup must join it in the same way.
  out.resume_supported = spec.resume_last_args && !holds(missing, join(*spec.resume_last_args, " "));
  out.resume_by_id = spec.resume_by_id_flag && !holds(missing, *spec.resume_by_id_flag);
  out.names_conversations = spec.session_id_flag && !holds(missing, *spec.session_id_flag);
  // Forking requires the resume flag as well as the fork flag, so losing either one in the
  // installed version turns it off.
  out.can_fork = spec.fork_flag && spec.resume_by_id_flag && !holds(missing, *spec.fork_flag) &&
                 !holds(missing, *spec.resume_by_id_flag);
  return out;
}

std::optional<std::string> detection_home() {
  if (const char* profile = std::getenv("USERPROFILE")) return std::string(profile);
  if (const char* home = std::getenv("HOME")) return std::string(home);
  return std::nullopt;
}

std::optional<std::string> agent_config_folder(const char* variable, std::string_view folder) {
  const char* configured = std::getenv(variable);
  if (configured && *configured) return std::string(configured);
  const auto home = detection_home();
  if (!home) return std::nullopt;
  return *home + "/" + std::string(folder);
}

Result<std::vector<AgentDetection>> detect_agents(const ProbeLimits& limits) {
  const auto dirs = agent_search_dirs();
  const auto home = detection_home();
  const auto& catalogue = agent_catalogue();
  // Each slot is shared by its thread and this list. Threads write to separate slots and the join
  // comes before the read, so no lock is needed.
  std::vector<std::shared_ptr<std::optional<AgentDetection>>> results;
  std::vector<std::thread> threads;
  for (const auto& spec : catalogue) {
    auto slot = std::make_shared<std::optional<AgentDetection>>();
    // `spec` is captured by reference, which holds because both ways out of this function join the
    // started threads first; the other inputs are copied.
    auto thread = base::start_joinable_thread(
        "zolt-agent-probe-" + spec.id, [&spec, dirs, home, limits, slot] {
          // A probe that throws loses only its own agent; the others keep their places.
          try {
            *slot = probe_agent(spec, dirs, home, limits);
          } catch (const std::exception& error) {
            std::fprintf(stderr, "the detection of %s failed: %s\n", spec.id.c_str(), error.what());
          }
        });
    if (!thread) {
      // Destroying a std::thread that is still joinable ends the process, so the probes already
      // started are waited for before the error is returned.
      for (auto& started : threads) started.join();
      return std::unexpected(std::move(thread).error());
    }
    threads.push_back(std::move(*thread));
    results.push_back(std::move(slot));
  }
  std::vector<AgentDetection> detections;
  for (std::size_t i = 0; i < threads.size(); ++i) {
    threads[i].join();
    // Joining in start order keeps the catalogue order whichever probe finishes first. An empty
    // slot belongs to a probe that threw.
    if (*results[i]) detections.push_back(std::move(**results[i]));
  }
  return detections;
}

std::string_view auth_state_name(AuthState state) {
  switch (state) {
    case AuthState::Found: return "found";
    case AuthState::NotFound: return "notFound";
    case AuthState::Unknown: return "unknown";
  }
  // Reached only by a value outside the enumeration, since the switch covers the named states.
  return "unknown";
}

// Empty maps are written as {} and a missing error as null, so the keys are present whatever the
// check found.
Json flag_check_to_json(const FlagCheck& check) {
  Json modes = Json::object();
  for (const auto& [key, reason] : check.modes_unavailable) modes[key] = reason;
  Json efforts = Json::object();
  for (const auto& [key, reason] : check.efforts_unavailable) efforts[key] = reason;
  Json out = Json::object();
  out["source"] = check.source;
  out["error"] = optional_json(check.error);
  out["modesUnavailable"] = std::move(modes);
  out["effortsUnavailable"] = std::move(efforts);
  out["effortsUnchecked"] = check.efforts_unchecked;
  out["missing"] = check.missing;
  return out;
}

Json detection_to_json(const AgentDetection& d) {
  Json out = Json::object();
  out["id"] = d.id;
  out["name"] = d.name;
  out["vendor"] = d.vendor;
  out["path"] = optional_json(d.path);
  out["version"] = optional_json(d.version);
  out["versionError"] = optional_json(d.version_error);
  out["auth"] = auth_state_name(d.auth);
  out["authDetail"] = optional_json(d.auth_detail);
  out["resumeSupported"] = d.resume_supported;
  out["noninteractive"] = optional_json(d.noninteractive);
  out["installHint"] = d.install_hint;
  out["acceptsPrompt"] = d.accepts_prompt;
  out["acceptsBriefFlag"] = d.accepts_brief_flag;
  out["acceptsModel"] = d.accepts_model;
  out["modeArgs"] = string_lists(d.mode_args);
  out["planNote"] = optional_json(d.plan_note);
  out["effortArgs"] = string_lists(d.effort_args);
  out["resumeById"] = d.resume_by_id;
  out["namesConversations"] = d.names_conversations;
  out["canFork"] = d.can_fork;
  // Null means that no flag check was made; a check that was begun but could not be completed is
  // an object with its "error" filled in.
  out["flagCheck"] = d.flag_check ? flag_check_to_json(*d.flag_check) : Json(nullptr);
  return out;
}

Json detections_to_json(const std::vector<AgentDetection>& detections) {
  Json out = Json::array();
  for (const auto& detection : detections) out.push_back(detection_to_json(detection));
  return out;
}

}  // namespace zolt::agents
