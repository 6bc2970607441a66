#include "store/secret_service.h"

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace zolt::store {

namespace {

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr int kBusCallTimeoutMs = 3000;

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "org.zoltmirva.Workbench.Credential",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

AppError service_error(GError* error) {
  std::string text = fmt::format("secret service: {}", error ? error->message : "unknown failure");
  if (error) g_error_free(error);
  return AppError::io(IoError::other(std::move(text)));
}

// Without an address or a socket at the usual place, asking GIO for the bus could start a helper
// (dbus-launch) instead of failing; there is simply no session bus then.
bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat info{};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool bus_call_bool(GDBusConnection* bus, const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                  args, nullptr, G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  bool result = false;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
    gboolean value = FALSE;
    g_variant_get(reply, "(b)", &value);
    result = value;
  } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
    result = true;  // StartServiceByName answered: started or already running
  }
  g_variant_unref(reply);
  return result;
}

// Values go to the default collection (the login keyring). A keyring that has none, as on a machine
// where no one ever logged in to it, answers on the bus but fails every store; the private file
// serves then, as when no keyring answers at all.
bool default_collection_exists() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    g_clear_error(&error);
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  g_clear_error(&error);
  g_object_unref(service);
  if (!collection) return false;
  g_object_unref(collection);
  return true;
}

}  // namespace

bool secret_service_available() {
  if (!session_bus_configured()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  bool available = bus_call_bool(bus, "NameHasOwner", g_variant_new("(s)", kServiceName));
  // A desktop often starts its keyring on first use through bus activation.
  if (!available) available = bus_call_bool(bus, "StartServiceByName", g_variant_new("(su)", kServiceName, 0u));
  g_object_unref(bus);
  return available && default_collection_exists();
}

Result<void> secret_service_store(const std::string& key, std::string_view value) {
  GError* error = nullptr;
  const std::string label = "ZOLTMIRVA: " + key;
  const std::string secret(value);
  if (!secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                  nullptr, &error, "key", key.c_str(), nullptr)) {
    return std::unexpected(service_error(error));
  }
  return {};
}

Result<std::optional<std::string>> secret_service_lookup(const std::string& key) {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(credential_schema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error) return std::unexpected(service_error(error));
  if (!found) return std::optional<std::string>();
  std::optional<std::string> value(found);
  secret_password_free(found);
  return value;
}

Result<void> secret_service_clear(const std::string& key) {
  GError* error = nullptr;
  secret_password_clear_sync(credential_schema(), nullptr, &error, "key", key.c_str(), nullptr);
  if (error) return std::unexpected(service_error(error));
  return {};
}

}  // namespace zolt::store
