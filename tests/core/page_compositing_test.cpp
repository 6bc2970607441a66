/*
 * Checks the choice between compositing and painting pages, which rests on two environment
 * variables and on the entries of one folder. The user's variable is looked at first, then the
 * software GL one, then the folder. A temporary folder is passed in, so the machine's own GPU has
 * no influence.
 */
#include "core/page_compositing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/env_guard.h"
#include "support/temp_dir.h"

namespace zolt::core {
namespace {

struct Case {
  const char* name;
  bool render_node;                          // a renderD entry in the folder given
  // nullopt leaves the variable unset, while an empty string sets it to nothing; the last case
  // shows that both count as no choice.
  std::optional<std::string> chosen;         // ZOLT_GPU_COMPOSITING
  std::optional<std::string> software_gl;    // LIBGL_ALWAYS_SOFTWARE
  bool composited;
};

TEST(PageCompositing, AGpuRenderNodeDecidesUnlessTheUserOrSoftwareGlDoes) {
  const Case cases[] = {
      {"a GPU", true, std::nullopt, std::nullopt, true},
      {"no GPU", false, std::nullopt, std::nullopt, false},
      {"software GL asked for", true, std::nullopt, "1", false},
      {"software GL turned off", true, std::nullopt, "0", true},
      {"the user wants compositing without a GPU", false, "1", std::nullopt, true},
      {"the user wants painting with a GPU", true, "0", std::nullopt, false},
      {"the user's choice beats software GL", true, "1", "1", true},
      {"an empty choice is no choice", false, "", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dri;
    // A card0 entry alone does not count as a GPU. The file is empty, so its name is what matters.
    dri.write(c.render_node ? "renderD128" : "card0", "");
    // Made before the variables are cleared, and anew for each case, so that no case sees the
    // values of the one before.
    test::EnvGuard guard({"ZOLT_GPU_COMPOSITING", "LIBGL_ALWAYS_SOFTWARE"});
    ::unsetenv("ZOLT_GPU_COMPOSITING");
    ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
    if (c.chosen) ::setenv("ZOLT_GPU_COMPOSITING", c.chosen->c_str(), 1);
    if (c.software_gl) ::setenv("LIBGL_ALWAYS_SOFTWARE", c.software_gl->c_str(), 1);
    EXPECT_EQ(page_compositing_wanted(dri.path().c_str()), c.composited);
  }
}

TEST(PageCompositing, NoDriFolderMeansNoGpu) {
  test::TempDir dir;
  test::EnvGuard guard({"ZOLT_GPU_COMPOSITING", "LIBGL_ALWAYS_SOFTWARE"});
  ::unsetenv("ZOLT_GPU_COMPOSITING");
  ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
  EXPECT_FALSE(page_compositing_wanted((dir / "absent").c_str()));
}

}  // namespace
}  // namespace zolt::core
