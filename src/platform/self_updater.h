// The self-updater: reads the release manifest, downloads a newer package, checks its minisign
// signature and installs it over the running program. The update code of the core decides when.
// Errors are plain texts meant to be worded for the user by the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/minisign.h"

namespace zolt::platform {

struct UpdaterSettings {
  std::string endpoint;    // the release manifest: https, or http on a loopback host
  std::string public_key;  // as configured: base64 of a minisign public-key file
  bool require_signed_version = true;
  std::string current_version;
  std::chrono::seconds timeout{60};
  std::string install_target;  // the program file to replace; empty: the running program
};

// What the manifest says of the newer release for this machine.
struct ReleaseDescriptor {
  std::string version;
  std::string notes;
  std::string url;
  std::string signature;
};

// Bytes received in one chunk, and the size the server announced (none when it announced none).
using DownloadChunk = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

class SelfUpdater {
 public:
  static std::expected<SelfUpdater, std::string> build(UpdaterSettings settings);

  // Nothing when the manifest's version is not newer than the running one.
  std::expected<std::optional<ReleaseDescriptor>, std::string> check() const;
  // The whole package, its signature checked.
  std::expected<std::string, std::string> download(const ReleaseDescriptor& release, const DownloadChunk& chunk) const;
  std::expected<void, std::string> verify(const ReleaseDescriptor& release, std::string_view package) const;
  // Replaces the program file in one rename; the running process keeps its old image.
  std::expected<void, std::string> install(std::string_view package) const;
  // The program file the restart starts.
  std::string install_target() const;

 private:
  UpdaterSettings settings_;
  MinisignPublicKey key_;
};

// The manifest's platform key of this machine: "linux-x86_64", "linux-aarch64", ...
std::string update_platform_key();

// True when `candidate` is a newer semantic version than `current` (a leading "v" is allowed).
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace zolt::platform
