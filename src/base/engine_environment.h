// Variables the program sets for the web engine's own processes (WebKit's web and network
// processes inherit the program's environment when they start) and keeps from every other child.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zolt::base {

// Sets NAME=VALUE for the engine's processes unless the user has set NAME already (theirs is kept,
// and passed on as usual). Call before any thread exists: the environment is not thread-safe.
void set_for_engine_only(std::string_view name, std::string_view value);

// The environment given without the entries set by `set_for_engine_only`: a terminal's shell, an
// agent or git must see the user's environment, not the program's tuning of its engine.
std::vector<std::string> without_engine_only(std::vector<std::string> environment);

// True once some entry is set for the engine only (the process's environment then needs the filter).
bool engine_only_entries_set();

// Takes them out of the process's own environment, for a program that replaces this one (a restart).
void unset_engine_only();

}  // namespace zolt::base
