// The loopback stand-in for the Open VSX registry (tests/fixtures/openvsx/fake-openvsx) run for one
// test over a fresh folder of packages, with its request log and fault switches.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "support/temp_dir.h"

namespace zolt::extensions::test {

class FakeRegistry {
 public:
  FakeRegistry();
  ~FakeRegistry();
  FakeRegistry(const FakeRegistry&) = delete;
  FakeRegistry& operator=(const FakeRegistry&) = delete;

  std::uint16_t port() const { return m_port; }
  // "http://127.0.0.1:<port>" and the API base below it.
  std::string origin() const;
  std::string api() const { return origin() + "/api"; }
  // Writes catalogue.json (see the fixture's README) from these entries.
  void catalogue(const Json& entries);
  // Writes a package file into the served folder under `file_name`.
  void add_vsix(const std::string& file_name, const std::map<std::string, std::string>& entries);
  // Replaces the faults in force.
  void faults(const Json& faults);
  // The request paths so far (with query), oldest first; the log starts empty after reset().
  std::vector<std::string> requests();
  void reset();

  zolt::test::TempDir root;

 private:
  std::string round_trip(const std::string& method, const std::string& path, const std::string& body = "");
  std::optional<base::Process> m_process;
  std::uint16_t m_port = 0;
};

// A zip archive with these entries (name → bytes).
std::string zip_bytes(const std::map<std::string, std::string>& entries);

}  // namespace zolt::extensions::test
