// The fixed configuration record the program is built with, and the application context built from it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "web/access_list.h"
#include "web/asset_table.h"

namespace zolt::web {

inline constexpr const char* kProductName = "ZOLTMIRVA";
inline constexpr const char* kAppVersion = "0.17.2";
inline constexpr const char* kApplicationId = "org.zoltmirva.Workbench";
// The product's web site as messages name it.
inline constexpr const char* kProductWebSite = "zoltmirva.org";

// The build's own settings, a JSON object. "githubClientId" is the client id of the GitHub OAuth
// application; empty in a build without one, so connecting GitHub says it is not set up.
inline constexpr std::string_view kBuildSettingsDocument = R"({"githubClientId": ""})";

struct SecurityConfig {
  std::string csp;
  bool dangerous_disable_asset_csp_modification = false;
  bool freeze_prototype = false;
  std::string pattern = "brownfield";
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
};

struct ApplicationConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  SecurityConfig security;
  bool with_global_api = false;
  bool use_identifier_as_toolkit_app_id = false;
  std::string frontend_dist = "../dist";
  std::string dev_url = "http://localhost:1420/";
  std::vector<std::string> icons;
  Json plugins = Json::object();
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
};

// "1.2.3", "1.2.3-rc.1+build"; nothing when it is not a semantic version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct ApplicationContext {
  ApplicationConfig config;
  PackageInfo package;
  InterfaceAccessList access_list;
  const EmbeddedAssetTable* assets = nullptr;
};

// Builds the context; fails only when one of the fixed values does not parse.
std::expected<ApplicationContext, std::string> build_application_context(const EmbeddedAssetTable& assets);

// "0.17.2".
std::string app_version();

// The self-updater's part of the configuration: the release manifest's address, the base64 text of
// the minisign public-key file, and whether a signature must name the version it was made for.
struct UpdaterConfiguration {
  std::string endpoint;
  std::string public_key;
  bool require_signed_version = true;
};
UpdaterConfiguration updater_configuration();

}  // namespace zolt::web
