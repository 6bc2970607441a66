/*
 * Turns the program's fixed constants into one application context. The version text is parsed
 * into numbers, the updater settings are written into the plugin section as JSON, and the access
 * list is built last. A value that does not parse ends the work with an error text instead of a
 * context. The context only points to the asset table, so the table must outlive it.
 */
#include "web/app_config.h"

#include <charconv>

#include "web/asset_serving.h"

namespace zolt::web {

namespace {

// The whole text must be digits: 0 passes, while 01, an empty text, a sign or a value too large
// for 64 bits fails.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build part is cut off first because it may itself hold a dash. For 1.2.3-rc.1+build this
  // leaves 1.2.3-rc.1, and the next step splits off rc.1, leaving 1.2.3.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (version.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (version.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, first), version.major) ||
      !parse_number(text.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(text.substr(second + 1), version.patch)) {
    return std::nullopt;
  }
  return version;
}

std::string app_version() { return kAppVersion; }

UpdaterConfiguration updater_configuration() {
  // No release channel exists yet: the endpoint is on the reserved .invalid domain and the key is
  // empty, so a check says no key is set up until one does (the settings update.endpoint and
  // update.publicKey override both).
  return {"https://updates.zoltmirva.invalid/latest.json", "", true};
}

std::expected<ApplicationContext, std::string> build_application_context(const EmbeddedAssetTable& assets) {
  ApplicationContext context;
  auto& config = context.config;
  config.product_name = kProductName;
  config.main_binary_name = "zolt-code";
  config.version = kAppVersion;
  config.identifier = kApplicationId;
  config.security.csp = std::string(kContentSecurityPolicy);
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  const UpdaterConfiguration updater = updater_configuration();
  config.plugins["updater"] = Json{{"endpoints", Json::array({updater.endpoint})},
                                   {"pubkey", updater.public_key},
                                   {"requireSignedVersion", updater.require_signed_version},
                                   {"windows", Json{{"installMode", "passive"}}}};
  // Nothing above sets dev_url, so it still holds its default from the header and this fails only
  // if that default changes to another scheme.
  if (!config.dev_url.starts_with("http://")) return std::unexpected(std::string("the development server address does not parse"));
  context.assets = &assets;
  const auto version = parse_semantic_version(kAppVersion);
  if (!version) return std::unexpected(std::string("the package version does not parse"));
  context.package = PackageInfo{kProductName, *version, "ZOLT",
                                "ZOLTMIRVA: a workbench for running coding agents side by side", "zolt-code"};
  context.access_list = InterfaceAccessList::build();
  return context;
}

}  // namespace zolt::web
