// Turns a plain function into a command entry: reads its parameters one after the other by
// camelCase key, runs it, and answers with its value or its error.
//
//   Result<Json> bookmark_rename(AppState& state, std::int64_t id, std::string label);
//   table.add(bind_command("bookmark_rename", CommandMode::Task, {"id", "label"}, &bookmark_rename));
//
// Parameter kinds: `AppState&` (the registered state), `platform::Channel` (a keyed channel
// argument such as `onEvent`), `const platform::InvokeMessage&` (the raw call, for bodies that read
// the request body or headers), and any type `base::json_to` reads (a keyed argument).
// Bodies return Result<T> (T converts to JSON; void answers null), PlainResult (a plain message
// string as the error), or a bare JSON value.
#pragma once

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json_convert.h"
#include "base/result.h"
#include "core/app_state.h"
#include "core/command_table.h"

namespace zolt::core {

// A result whose error is a plain message, answered as a JSON string.
template <typename T>
using PlainResult = std::expected<T, std::string>;

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string missing_state_text(std::string_view command);
// The answer of a body that threw.
Json background_failure(std::string_view what);

namespace detail {

template <typename T>
struct ParamKind {
  using Storage = std::optional<std::decay_t<T>>;
  static constexpr bool keyed = true;
};
template <>
struct ParamKind<AppState&> {
  using Storage = std::shared_ptr<AppState>;
  static constexpr bool keyed = false;
};
template <>
struct ParamKind<const platform::InvokeMessage&> {
  using Storage = const platform::InvokeMessage*;
  static constexpr bool keyed = false;
};

template <typename T>
decltype(auto) unwrap(std::optional<T>& stored) {
  return std::move(*stored);
}
inline AppState& unwrap(std::shared_ptr<AppState>& stored) { return *stored; }
inline const platform::InvokeMessage& unwrap(const platform::InvokeMessage*& stored) { return *stored; }

// Reads one keyed argument; on failure the error is the whole text the call is answered with.
template <typename T>
std::expected<T, std::string> read_keyed(const platform::InvokeMessage& message, std::string_view key) {
  const std::string_view command = message.command;
  if (std::holds_alternative<platform::RawBody>(message.payload)) {
    return std::unexpected(invalid_args_text(key, command, bytes_payload_text(command, key)));
  }
  const Json& args = std::get<Json>(message.payload);
  const Json* value = nullptr;
  if (args.is_object()) {
    const auto found = args.find(key);
    if (found != args.end()) value = &*found;
  }
  if constexpr (std::is_same_v<T, platform::Channel>) {
    if (!value) return std::unexpected(invalid_args_text(key, command, missing_key_text(command, key)));
    const auto text = base::json_to<std::string>(*value);
    if (!text) return std::unexpected(invalid_args_text(key, command, text.error()));
    const auto id = platform::Channel::parse_id(*text);
    if (!id) {
      return std::unexpected(invalid_args_text(
          key, command, fmt::format("invalid value: string \"{}\", expected a channel id", *text)));
    }
    return platform::Channel(*id, message.channels);
  } else {
    if (!value) {
      if constexpr (base::is_optional_v<T>) {
        return T{};
      } else {
        return std::unexpected(invalid_args_text(key, command, missing_key_text(command, key)));
      }
    }
    auto converted = base::json_to<T>(*value);
    if (!converted) return std::unexpected(invalid_args_text(key, command, converted.error()));
    return std::move(*converted);
  }
}

template <typename T>
Json value_to_json(T&& value) {
  if constexpr (std::is_same_v<std::decay_t<T>, Json>) {
    return std::forward<T>(value);
  } else {
    return Json(std::forward<T>(value));
  }
}

// Answers the call with whatever the body returned.
template <typename R>
void answer(platform::Responder& responder, R&& result) {
  using Value = std::decay_t<R>;
  if constexpr (std::is_same_v<Value, Json>) {
    responder.resolve(std::forward<R>(result));
  } else {
    using Error = typename Value::error_type;
    if (!result) {
      if constexpr (std::is_same_v<Error, AppError>) {
        responder.reject(error_to_json(std::move(result).error()));
      } else {
        responder.reject(Json(std::move(result).error()));
      }
      return;
    }
    if constexpr (std::is_void_v<typename Value::value_type>) {
      responder.resolve(Json());
    } else if constexpr (std::is_same_v<typename Value::value_type, base::JsonText>) {
      responder.resolve_text(std::move(result).value());
    } else {
      responder.resolve(value_to_json(std::move(result).value()));
    }
  }
}

template <typename R, typename... Params, std::size_t... I>
void run_bound(R (*body)(Params...), const std::vector<std::string>& keys, platform::Invoke& invoke,
               const CommandContext& context, std::index_sequence<I...>) {
  std::tuple<typename ParamKind<Params>::Storage...> stored;
  [[maybe_unused]] std::size_t next_key = 0;
  std::string failure;
  [[maybe_unused]] const auto read_one = [&]<std::size_t Index, typename P>() -> bool {
    auto& slot = std::get<Index>(stored);
    if constexpr (std::is_same_v<P, AppState&>) {
      slot = context.states.get<AppState>();
      if (!slot) failure = missing_state_text(invoke.message.command);
      return slot != nullptr;
    } else if constexpr (std::is_same_v<P, const platform::InvokeMessage&>) {
      slot = &invoke.message;
      return true;
    } else {
      const std::string& key = keys.at(next_key++);
      auto value = read_keyed<std::decay_t<P>>(invoke.message, key);
      if (!value) {
        failure = std::move(value).error();
        return false;
      }
      slot.emplace(std::move(*value));
      return true;
    }
  };
  // A fold over && reads left to right and stops at the first parameter that fails.
  const bool all_read = (read_one.template operator()<I, Params>() && ...);
  if (!all_read) {
    invoke.responder.reject(Json(failure));
    return;
  }
  answer(invoke.responder, body(unwrap(std::get<I>(stored))...));
}

}  // namespace detail

// Wraps `body` so that exceptions become the "background task failed" answer.
CommandEntry guard_entry(CommandEntry entry);

template <typename R, typename... Params>
Command bind_command(std::string name, CommandMode mode, std::initializer_list<std::string_view> keys,
                     R (*body)(Params...)) {
  std::vector<std::string> key_list(keys.begin(), keys.end());
  CommandEntry entry = [body, key_list](platform::Invoke& invoke, const CommandContext& context) {
    detail::run_bound(body, key_list, invoke, context, std::index_sequence_for<Params...>{});
  };
  return Command{std::move(name), mode, guard_entry(std::move(entry))};
}

}  // namespace zolt::core
