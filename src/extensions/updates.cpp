/*
 * Asks the registry about the installed extensions one after another and keeps those whose answer
 * carries a version that version_compare puts above the installed one.
 */
#include "extensions/updates.h"

#include "extensions/registry_client.h"
#include "extensions/version_order.h"

namespace zolt::extensions {

Json updates_for(const RegistryClient& client, const std::vector<InstalledExtension>& installed) {
  Json out = Json::array();
  for (const auto& extension : installed) {
    const auto record = registry_extension(client, extension.id, std::nullopt);
    // A failed lookup drops this extension alone; the loop goes on to the next.
    if (!record || !record->is_object()) continue;
    const auto latest = record->find("version");
    if (latest == record->end() || !latest->is_string() || latest->get<std::string>().empty()) continue;
    const std::string version = latest->get<std::string>();
    // Equal versions drop out too, so an installed 1.2 is not offered 1.2.0.
    if (version_compare(version, extension.version) <= 0) continue;
    Json entry = Json::object();
    entry["id"] = extension.id;
    entry["current"] = extension.version;
    entry["latest"] = version;
    out.push_back(std::move(entry));
  }
  return out;
}

Json installed_updates(const RegistryClient& client, const std::string& extensions_folder) {
  return updates_for(client, installed_extensions(extensions_folder));
}

}  // namespace zolt::extensions
