/*
 * Checks how the variables of a mounted AppImage are taken out of the environment meant for child
 * processes. One function computes a list of changes, where an empty value means removal, and a
 * second one applies that list to an environment.
 */
#include <gtest/gtest.h>

#include "core/child_environment.h"

namespace zolt::core {
namespace {

using Changes = std::vector<EnvChange>;


TEST(ChildEnvironmentFixes, NothingWithoutAnAbsoluteAppdir) {
  const std::vector<std::string> env = {"APPIMAGE=/x.AppImage", "GDK_BACKEND=x11", "PATH=/tmp/.mount_abc/usr/bin"};
  EXPECT_TRUE(compute_environment_fixes(env, nullptr).empty());
  EXPECT_TRUE(compute_environment_fixes(env, "usr/app").empty());
  EXPECT_TRUE(compute_environment_fixes(env, "").empty());
}

TEST(ChildEnvironmentFixes, RemovesTheImagesVariablesAndEntries) {
  const std::vector<std::string> env = {
      "HOME=/home/user",
      "PATH=/tmp/.mount_abc/usr/bin:/usr/bin",
      "LD_LIBRARY_PATH=/tmp/.mount_abc/usr/lib",
      "XDG_DATA_DIRS=/tmp/.mount_abc/usr/share:/usr/share::/usr/local/share",
      "PYTHONHOME=/tmp/.mount_abc/usr",
      "EXACT=/tmp/.mount_abc",
      "OTHER=/tmp/.mount_abcdef/bin",
      "KEEP=a::b",
      "GDK_BACKEND=x11",
      "OWD=/home/user",
      "ARGV0=zolt",
      "APPDIR=/tmp/.mount_abc/",
      "APPIMAGE=/home/user/zolt.AppImage",
  };
  // Two rules meet here. Path lists lose their entries below the mount and, when changed, their
  // empty ones; GDK_BACKEND, OWD, ARGV0 and APPIMAGE go by name. OTHER stays because .mount_abcdef
  // merely starts alike, and KEEP because nothing in it points into the mount.
  const Changes expected = {
      {"PATH", "/usr/bin"},
      {"LD_LIBRARY_PATH", std::nullopt},
      {"XDG_DATA_DIRS", "/usr/share:/usr/local/share"},
      {"PYTHONHOME", std::nullopt},
      {"EXACT", std::nullopt},
      {"GDK_BACKEND", std::nullopt},
      {"OWD", std::nullopt},
      {"ARGV0", std::nullopt},
      {"APPDIR", std::nullopt},
      {"APPIMAGE", std::nullopt},
  };
  EXPECT_EQ(compute_environment_fixes(env, "/tmp/.mount_abc/"), expected);
}

TEST(ChildEnvironmentFixes, AppliedInOrderOnAnEnvironment) {
  const Changes changes = {{"PATH", "/usr/bin"}, {"GDK_BACKEND", std::nullopt}};
  const auto out = apply_environment_fixes({"PATH=/m/bin:/usr/bin", "GDK_BACKEND=x11", "HOME=/h"}, changes);
  // A replaced variable is put back at the end, so PATH now follows HOME.
  EXPECT_EQ(out, (std::vector<std::string>{"HOME=/h", "PATH=/usr/bin"}));
}

}  // namespace
}  // namespace zolt::core
