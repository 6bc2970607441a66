/*
 * Installs an extension and, recursively, its dependencies, removes one, and tidies up after
 * interrupted runs. Each installation gets the registry record, downloads the package, unpacks it
 * into a staging folder, puts that in place and only then turns to the dependencies its
 * package.json lists. One InstallRun goes by reference through the whole recursion, so the visited
 * ids and the outcome are common to all levels. Nothing here takes a lock; installing and removing
 * rely on the caller holding it.
 */
#include "extensions/install_extension.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/app_error.h"
#include "base/json_member.h"
#include "base/remove_tree.h"
#include "base/staged_install.h"
#include "base/untrusted_file.h"
#include "base/uuid.h"
#include "extensions/extension_id.h"
#include "extensions/installed_layout.h"
#include "extensions/vsix_unpack.h"

namespace zolt::extensions {

namespace {

// One ext_install call's bookkeeping, passed down to every nested installation.
struct InstallRun {
  // Lower-case ids already begun in this run, whether they succeeded or not.
  std::set<std::string> visited;
  InstallOutcome outcome;
};

bool exists_following_links(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool has_package_json(const std::string& folder) {
  struct stat info {};
  return ::stat((folder + "/package.json").c_str(), &info) == 0;
}

std::string fresh_hex() {
  std::string hex = base::uuid_v4();
  std::erase(hex, '-');
  return hex;
}

// Installs one extension and then its dependencies. `forced` is true only for the requested
// extension: it reinstalls an existing copy and is the level at which dependency failures are
// reported.
Result<void> install_one(const InstallJob& job, const std::string& id, const std::optional<std::string>& version,
                         bool forced, InstallRun& run) {
  // The id is entered before any work, so a cycle ends: with A needing B and B needing A, the
  // second visit to A returns at once. It also keeps a failed dependency from being tried twice.
  if (!run.visited.insert(ascii_lower(id)).second) return {};
  const std::string folder = TRY(extension_dir(job.extensions_folder, id));
  // A dependency that is already there is skipped whole; its own dependencies are not looked at
  // either.
  if (!forced && has_package_json(folder)) return {};

  const Json record = TRY(job.registry.record(id, version));
  // Creates only the last component, so the data folder must exist already. EEXIST is the normal
  // case after the first installation.
  if (::mkdir(job.extensions_folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return std::unexpected(AppError::io(IoError::from_errno(errno)));
  }
  // Download and staging folder share one fresh suffix and lie in the extensions folder itself,
  // beside the final folder.
  const std::string hex = fresh_hex();
  const std::string download = job.extensions_folder + "/" + base::kDownloadPrefix + hex + ".vsix";
  const std::string staging_name = base::kStagingPrefix + hex;
  const std::string staging = job.extensions_folder + "/" + staging_name;

  // Run as a lambda so that a failing TRY leaves only this block: the downloaded file is then
  // deleted on success and on failure alike.
  auto unpacked = [&]() -> Result<Json> {
    const std::string sha256 = TRY(job.registry.download(record, id, download));
    const Json* platform = json_member(record, "targetPlatform");
    const InstallMarkerFacts facts{sha256, job.registry.source, platform ? *platform : Json()};
    return vsix_unpack(download, staging, id, facts, job.limits);
  }();
  (void)::unlink(download.c_str());
  if (!unpacked) {
    (void)base::remove_tree(staging);
    return std::unexpected(std::move(unpacked).error());
  }
  // Exchanged with the installed copy in one step: a kill leaves one whole copy under the id.
  TRY(base::put_staged_in_place(job.extensions_folder, staging_name, folder.substr(job.extensions_folder.size() + 1)));
  // Recorded only once the folder is in place, and before the recursion, which puts the requested
  // extension first. The id is the one the package states, not the one asked for.
  run.outcome.installed.push_back(package_extension_id(*unpacked));

  for (const std::string& dependency : extension_dependencies(*unpacked)) {
    auto done = install_one(job, dependency, std::nullopt, false, run);
    // A failing dependency never undoes the extension that needs it. Below the requested extension
    // the failure is dropped without a record, since `forced` is false there.
    if (done || !forced) continue;
    const std::string text = app_error_message(done.error());
    std::fprintf(stderr, "[extensions] %s (needed by %s): %s\n", dependency.c_str(), id.c_str(), text.c_str());
    run.outcome.failed.push_back({dependency, id, text});
  }
  return {};
}

}  // namespace

// Duplicates are kept; the visited set of the installation makes the second one a no-op.
std::vector<std::string> extension_dependencies(const Json& package) {
  std::vector<std::string> out;
  for (const char* key : {"extensionDependencies", "extensionPack"}) {
    const Json* list = json_member(package, key);
    if (!list || !list->is_array()) continue;
    for (const Json& item : *list) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
  }
  return out;
}

Result<InstallOutcome> install_extension(const InstallJob& job, const std::string& id,
                                         const std::optional<std::string>& version) {
  InstallRun run;
  TRY(install_one(job, id, version, true, run));
  return std::move(run.outcome);
}

Result<void> uninstall_extension(const std::string& extensions_folder, const std::string& id) {
  const std::string folder = TRY(extension_dir(extensions_folder, id));
  if (!exists_following_links(folder)) return std::unexpected(AppError::not_found(id));
  // The new name lies in the same folder, so the rename stays a single step and the extension
  // disappears whole. A deletion that fails afterwards does not make the removal fail.
  const std::string removed = extensions_folder + "/" + base::kRemovedPrefix + fresh_hex();
  if (::rename(folder.c_str(), removed.c_str()) != 0) return std::unexpected(errno_error_for_path(errno, folder));
  (void)base::remove_tree(removed);
  return {};
}

void sweep_extension_leftovers(const std::string& extensions_folder) {
  // The callback answers the folder name a copy belongs under, lowered just as extension_dir does
  // it. It answers nothing when package.json is unreadable, not an object or without a valid id;
  // the parse is told not to throw, and its discarded value fails the object test.
  base::sweep_install_leftovers(extensions_folder, [](const std::string& path) -> std::optional<std::string> {
    auto text = base::read_untrusted_file(path + "/package.json");
    if (!text) return std::nullopt;
    const Json package = Json::parse(*text, nullptr, false);
    if (!package.is_object()) return std::nullopt;
    const std::string id = package_extension_id(package);
    if (!extension_id_split(id)) return std::nullopt;
    return ascii_lower(id);
  });
}

Json install_outcome_json(const InstallOutcome& outcome) {
  Json failed = Json::array();
  for (const auto& failure : outcome.failed) {
    Json item = Json::object();
    item["id"] = failure.id;
    item["neededBy"] = failure.needed_by;
    item["error"] = failure.error;
    failed.push_back(std::move(item));
  }
  Json out = Json::object();
  out["installed"] = outcome.installed;
  out["failed"] = std::move(failed);
  return out;
}

}  // namespace zolt::extensions
