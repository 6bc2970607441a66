// Secrets a page may show in what it reports (tokens in addresses, passwords in a URL's user part, bearer
// tokens in logged texts) are blanked before a line is kept: the page log is read by agents and printed
// for debugging, neither of which should learn the user's credentials.
#pragma once

#include <string>
#include <string_view>

namespace zolt::browser {

inline constexpr std::string_view kRedacted = "[redacted]";

// The text with the values of secret-looking parameters ("token=…", "api_key=…", "password=…", …), the
// password of "scheme://user:password@host" and the token after "Bearer " replaced by "[redacted]".
std::string redact_secrets(std::string_view text);

}  // namespace zolt::browser
