// Result<T>: the value of an operation or the AppError that stopped it, and TRY to pass errors upward.
#pragma once

#include <expected>

#include "base/app_error.h"

namespace zolt {

template <typename T>
using Result = std::expected<T, AppError>;

// Returns early from the enclosing function with the error of `expr`, else yields its value.
// A GNU statement expression: use it once per statement.
#define TRY(expr)                                                      \
  ({                                                                   \
    auto&& zolt_try_result_ = (expr);                                  \
    if (!zolt_try_result_) {                                           \
      return std::unexpected(std::move(zolt_try_result_).error());     \
    }                                                                  \
    std::move(zolt_try_result_).value();                               \
  })

}  // namespace zolt
