#include <gtest/gtest.h>

#include <string>

#include "agents/agent_spec.h"
#include "agents/flag_check.h"
#include "agents/probe.h"
#include "real_agents/real_agents_fixture.h"

namespace zolt::real_agents::test {
namespace {

using StandInHelpTest = RealAgentsTest;

std::string help_of(const std::string& program, const std::vector<std::string>& args) {
  const auto probe = agents::run_probe(program, args, agents::ProbeLimits{.timeout_ms = 60'000});
  EXPECT_TRUE(probe.has_value()) << program << ": " << (probe ? "" : probe.error());
  if (!probe) return "";
  EXPECT_TRUE(probe->success) << program << ": " << probe->status_text << "\n" << probe->err;
  return probe->out + probe->err;
}

// The stand-ins that the other tests start in place of the programs whose help is read (tests/fixtures/agents/bin)
// list only options the pinned programs list, with the same values: a stand-in that still offers a
// value the real program dropped would let the tests pass a launch that the real program refuses.
TEST_F(StandInHelpTest, StandInsListTheRealProgramsOptionValues) {
  for (const std::string id : {"claude", "codex", "gemini", "opencode"}) {
    const auto* spec = agents::agent_spec(id);
    ASSERT_TRUE(spec && spec->help_probes);
    for (const auto& probe : *spec->help_probes) {
      SCOPED_TRACE(id + " " + probe.front());
      const auto real = agents::read_help_options(help_of(install_dir() + "/node_modules/.bin/" + id, probe));
      const auto stand_in =
          agents::read_help_options(help_of(std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/bin/" + id, probe));
      ASSERT_FALSE(real.empty());
      for (const auto& [name, values] : stand_in) {
        const auto found = real.find(name);
        if (found == real.end()) {
          ADD_FAILURE() << "the stand-in lists " << name << ", which the real program does not";
          continue;
        }
        if (!values) continue;
        EXPECT_EQ(found->second, values) << name;
      }
    }
  }
}

}  // namespace
}  // namespace zolt::real_agents::test
