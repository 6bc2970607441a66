/*
 * Routes each secret by name to the Secret Service or the credential file. A call first checks the
 * name, and a set also the value's size, then builds the prefixed key and only then asks for the
 * back end, so a refused name does not set off the session bus probe. The choice sits in
 * process-wide state that all calls share.
 */
#include "store/secrets.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "base/code_points.h"
#include "base/unicode.h"
#include "store/secret_file.h"
#include "store/secret_service.h"

namespace zolt::store {

namespace {

constexpr std::size_t kNameMaxBytes = 300;
constexpr std::size_t kValueMaxBytes = 2560;

std::once_flag g_backend_once;
std::atomic<SecretBackend> g_backend{SecretBackend::File};
std::atomic<bool> g_backend_fixed{false};

}  // namespace

SecretBackend secret_backend() {
  std::call_once(g_backend_once, [] {
    // A back end fixed before first use stands, and the bus is not probed at all.
    if (g_backend_fixed.load()) return;
    g_backend.store(secret_service_available() ? SecretBackend::SecretService : SecretBackend::File);
  });
  return g_backend.load();
}

void set_secret_backend(SecretBackend backend) {
  g_backend_fixed.store(true);
  g_backend.store(backend);
}

std::string credential_prefix() {
  const char* value = std::getenv("ZOLT_CREDENTIAL_PREFIX");
  if (!value || !base::is_valid_utf8(value)) return "ZOLTMIRVA";
  if (base::trim_unicode_white_space(value).empty()) return "ZOLTMIRVA";
  return value;
}

std::string credential_key(std::string_view name) {
  // With the default prefix, the name "token" is stored under "ZOLTMIRVA/token".
  return fmt::format("{}/{}", credential_prefix(), name);
}

Result<void> check_secret_name(std::string_view name) {
  bool valid = !name.empty() && name.size() <= kNameMaxBytes && base::is_valid_utf8(name);
  // Code points are walked only after the UTF-8 check has passed.
  if (valid) {
    for (const auto& c : base::code_points(name)) valid = valid && !base::is_control_character(c.value);
  }
  if (!valid) return std::unexpected(AppError::invalid_input("invalid secret name"));
  return {};
}

Result<void> check_secret_value(std::string_view value) {
  // The limit is inclusive: 2560 bytes pass and 2561 are refused. The message gives the sizes but
  // not the secret itself.
  if (value.size() > kValueMaxBytes) {
    return std::unexpected(AppError::invalid_input(
        fmt::format("the value is {} bytes; the credential store holds at most {}", value.size(), kValueMaxBytes)));
  }
  return {};
}

Result<void> secret_set(std::string_view name, std::string_view value) {
  TRY(check_secret_name(name));
  TRY(check_secret_value(value));
  const std::string key = credential_key(name);
  if (secret_backend() == SecretBackend::SecretService) return secret_service_store(key, value);
  // The prefix counts twice here: it picks the file and is also part of the key inside it.
  return SecretFile(credential_prefix()).set(key, value);
}

Result<std::optional<std::string>> secret_get(std::string_view name) {
  TRY(check_secret_name(name));
  const std::string key = credential_key(name);
  if (secret_backend() == SecretBackend::SecretService) return secret_service_lookup(key);
  return SecretFile(credential_prefix()).get(key);
}

Result<void> secret_delete(std::string_view name) {
  TRY(check_secret_name(name));
  const std::string key = credential_key(name);
  if (secret_backend() == SecretBackend::SecretService) return secret_service_clear(key);
  return SecretFile(credential_prefix()).remove(key);
}

}  // namespace zolt::store
