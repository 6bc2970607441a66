/*
 * Turns an agent's catalogue entry and a start request into an argument list, or into one error
 * that names what cannot be done. Brief, task and name are normalised and checked first, and a
 * blank one counts as absent from then on. Options are then gathered in order, a resume word that
 * is no option is put in front of them, and the first message goes last. No state is kept between
 * calls, and the first failed check ends the build, so a caller never gets a partial list.
 */
#include "agents/launch_args.h"

#include <fmt/format.h>

#include "agents/detail/text.h"
#include "base/unicode.h"

namespace zolt::agents {

namespace {

AppError invalid(std::string message) { return AppError::invalid_input(std::move(message)); }

bool is_launch_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Refuses the C0 range, DEL and the C1 range, sparing TAB and LF. Carriage returns are gone before
// this test, because the line ends are normalised first.
bool is_control_refused(char32_t c) {
  if (c == '\t' || c == '\n') return false;
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::string normalise_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a CRLF pair so that it yields one line end: "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool is_model_name(std::string_view text) {
  // The first character must be a letter or digit, so a value led by a dash cannot pass as a model
  // name.
  if (text.empty() || text.size() > 80 || !is_launch_ascii_alnum(text.front())) return false;
  for (const char c : text.substr(1)) {
    if (!is_launch_ascii_alnum(c) && c != '-' && c != '.' && c != '/' && c != ':' && c != '@' && c != '_') return false;
  }
  return true;
}

Result<std::optional<std::string>> check_launch_text(std::string_view label, const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>{};
  const std::string normalised = normalise_line_ends(*text);
  // This view points into `normalised`, which must outlive it; the result is copied into a new
  // string on return.
  const std::string_view trimmed = detail::trim(normalised);
  if (trimmed.empty()) return std::optional<std::string>{};
  // The limit counts characters after trimming, not bytes, so accented text is not cut short and
  // surrounding blanks are free.
  if (detail::char_count(trimmed) > kLaunchTextMaxChars) {
    return std::unexpected(invalid(fmt::format("{} is longer than {} characters", label, kLaunchTextMaxChars)));
  }
  // Walks decoded characters rather than bytes, because UTF-8 continuation bytes fall in 0x80 to
  // 0xBF and would partly look like C1 controls.
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const auto decoded = detail::decode_at(trimmed, pos);
    if (is_control_refused(decoded.code)) {
      return std::unexpected(invalid(fmt::format("{} contains control characters", label)));
    }
    pos += decoded.length;
  }
  return std::optional<std::string>(std::string(trimmed));
}

Result<std::vector<std::string>> agent_command_args(const AgentSpec& spec, const AgentArgsRequest& request) {
  // A text that fails its check is reported before any other problem with the request.
  const auto brief = TRY(check_launch_text("The brief", request.brief));
  const auto task = TRY(check_launch_text("The task", request.task));
  const auto name = TRY(check_launch_text("The name", request.name));
  std::vector<std::string> args;

  if (request.model) {
    const std::string_view model = detail::trim(*request.model);
    // A blank model counts as no choice, so it is accepted even for an agent without a model flag.
    if (!model.empty()) {
      if (!is_model_name(model)) return std::unexpected(invalid("not a model name: " + detail::quoted(model)));
      if (!spec.model_flag) return std::unexpected(invalid(spec.name + " has no documented model flag"));
      args.push_back(fmt::format("{}={}", *spec.model_flag, model));
    }
  }

  // Trust is dropped silently when the agent has no such option, unlike model, effort and mode,
  // which are refused.
  if (request.trust_folder && spec.session_trust_flag) args.push_back(*spec.session_trust_flag);

  // A session name is a nicety: an agent without a name option simply starts unnamed.
  if (name && spec.name_flag) args.push_back(fmt::format("{}={}", *spec.name_flag, *name));

  if (request.effort) {
    const auto effort = spec.effort_arg(*request.effort);
    if (!effort) return std::unexpected(invalid(spec.name + " has no reasoning-effort setting ZOLT can pass"));
    args.push_back(*effort);
  }

  if (request.mode) {
    const ArgList* mode_args = spec.mode_arg_list(*request.mode);
    if (!mode_args) return std::unexpected(invalid(spec.name + " has no permission modes ZOLT can set"));
    // The request's own arguments replace the catalogue's list only after the catalogue is known
    // to have the mode, so they cannot add a mode to an agent without one.
    if (request.mode_args) mode_args = &*request.mode_args;
    args.insert(args.end(), mode_args->begin(), mode_args->end());
  }

  // Both ids are checked whenever they are present, even if no later step uses them.
  for (const auto* id : {&request.conversation_id, &request.new_conversation_id}) {
    if (*id && !detail::is_hyphenated_uuid(**id)) {
      return std::unexpected(invalid("not a conversation id: " + detail::quoted(**id)));
    }
  }

  // A resume without an id falls through to the agent's way of resuming its last conversation.
  const bool resume_with_id = request.resume && request.conversation_id.has_value();
  if (request.fork && !request.resume) return std::unexpected(invalid("only a resumed conversation can be copied"));
  if (request.fork) {
    if (!spec.fork_flag || !spec.resume_by_id_flag) {
      return std::unexpected(invalid(spec.name + " cannot copy a conversation from ZOLT"));
    }
    if (!request.conversation_id) {
      return std::unexpected(invalid("a copy needs the conversation's id, and ZOLT does not know it"));
    }
  } else if (resume_with_id && !spec.resume_by_id_flag) {
    return std::unexpected(invalid(spec.name + " cannot resume a conversation by id from ZOLT"));
  }

  if (brief && spec.brief_flag) args.push_back(fmt::format("{}={}", *spec.brief_flag, *brief));

  if (resume_with_id) {
    // The flag is present here: the checks above return an error for a resume by id without it,
    // whether or not a copy is asked for.
    const std::string& flag = *spec.resume_by_id_flag;
    // A dash-led flag is an option and carries the id after "=", as in "--resume=<id>"; any other
    // value is treated as a leading word with the id as the next argument.
    if (!flag.empty() && flag.front() == '-') {
      args.push_back(fmt::format("{}={}", flag, *request.conversation_id));
      if (request.fork) {
        args.push_back(*spec.fork_flag);
        if (spec.session_id_flag && request.new_conversation_id) {
          args.push_back(fmt::format("{}={}", *spec.session_id_flag, *request.new_conversation_id));
        }
      }
    } else {
      std::vector<std::string> front = {flag, *request.conversation_id};
      // With the word "resume" and a gathered "--model=m", the list becomes "resume", the id,
      // "--model=m".
      args.insert(args.begin(), front.begin(), front.end());
    }
  } else if (request.resume) {
    if (!spec.resume_last_args) return std::unexpected(invalid(spec.name + " has no documented resume flag"));
    const ArgList& last = *spec.resume_last_args;
    if (!last.empty() && !last.front().empty() && last.front().front() == '-') {
      args.insert(args.end(), last.begin(), last.end());
    } else {
      args.insert(args.begin(), last.begin(), last.end());
    }
  } else if (spec.session_id_flag && request.conversation_id) {
    // On a fresh start the same field is the id the new conversation is to get, not one to look
    // up.
    args.push_back(fmt::format("{}={}", *spec.session_id_flag, *request.conversation_id));
  }

  std::optional<std::string> message;
  if (request.resume) {
    message = task;
  } else if (spec.brief_flag || !brief) {
    // Either the brief already went out through its own option or there is none, so the task
    // stands alone.
    message = task;
  } else if (!task) {
    message = brief;
  } else {
    message = *brief + "\n\n" + *task;
  }
  if (message) {
    if (request.resume) {
      return std::unexpected(invalid(spec.name + " cannot take a task when resuming a conversation"));
    }
    switch (spec.prompt_style.kind) {
      case PromptStyle::Kind::Positional:
        // A leading blank keeps a one-word or dash-led message from being read as an option.
        if (detail::contains_white_space(*message) && message->front() != '-') {
          args.push_back(*message);
        } else {
          // "status" becomes " status" and "-v now" becomes " -v now", while "fix the build" takes
          // the branch above unchanged.
          args.push_back(" " + *message);
        }
        break;
      case PromptStyle::Kind::Flag: args.push_back(fmt::format("{}={}", spec.prompt_style.option, *message)); break;
      case PromptStyle::Kind::None:
        return std::unexpected(invalid(spec.name +
                                       " has no documented way to start an interactive session with a first "
                                       "message; launch it without a brief or task"));
    }
  }

  // Counted last, over the finished list: arguments of 10 and 5 code units make 13 + 8 = 21. A
  // total of exactly the limit still passes.
  std::size_t units = 0;
  for (const auto& arg : args) units += base::utf16_length(arg) + 3;
  if (units > kLaunchArgsMaxUnits) {
    return std::unexpected(invalid("the brief and task together are too long for a Windows command line"));
  }
  return args;
}

}  // namespace zolt::agents
