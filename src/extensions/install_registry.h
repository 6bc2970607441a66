// What installing needs of the registry, as plain functions: the extension's record, a short text (the
// checksum) and one GET whose body is handed over piece by piece. The commands fill it from the
// registry client; tests may stand in for it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"

namespace zolt::extensions {

using InstallBodySink = std::function<Result<void>(const base::HttpAnswer& head, std::string_view piece)>;

struct InstallRegistry {
  // The registry base URL, recorded as "source" in each marker.
  std::string source;
  // The registry's record of `id` at `version` (its current one without).
  std::function<Result<Json>(const std::string& id, const std::optional<std::string>& version)> record;
  // The body of `url` as text, at most `limit` bytes.
  std::function<Result<std::string>(const std::string& url, std::size_t limit)> text;
  // One GET of `url`: the final head (status below 400), its body given to the sink.
  std::function<Result<base::HttpAnswer>(const std::string& url, const InstallBodySink& sink)> get;
};

}  // namespace zolt::extensions
