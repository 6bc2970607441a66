# Unity builds for the test command's builds: each target's sources are compiled a batch at a time, so the
# heavy common headers (the JSON library, {fmt}, GTK and WebKit, GoogleTest) are read and their templates
# made once per batch instead of once per file. Off by default: a change to one file then recompiles
# only that file.
option(ZOLT_UNITY "Compile each target's sources in batches (unity build)" OFF)
# Files per batch (0: a whole target in one batch). Each batch reads the common headers and makes their
# templates again, some ten seconds of a sanitizer compile: few large batches cost the least processor
# time, many small ones keep many processors busy. The test command sizes them for the machine it runs on.
set(ZOLT_UNITY_BATCH 16 CACHE STRING "With ZOLT_UNITY: files per unity batch (0: one batch per target)")
if(ZOLT_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ZOLT_UNITY_BATCH})
  # A batch holds some 0.7 to 1.5 GiB of the compiler's own data, which GCC's collector walks again each
  # time its heap has grown by a third past 128 MiB; starting it at 256 MiB and letting the heap double
  # first cut a sanitizer batch's processor time by 3 to 7 % for 8 to 25 % more memory.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(--param=ggc-min-expand=100 --param=ggc-min-heapsize=262144)
  endif()
endif()

# Files whose private names (in an anonymous namespace, or a test namespace that hides the shared test
# helpers) are also defined by a neighbour, so that the two cannot share a batch; each is compiled on its
# own. A new clash shows as a redefinition, an ambiguous call or an unused function in a unity batch.
set(ZOLT_UNITY_ALONE
  src/agent_browser/page_commands.cpp
  src/agent_browser/page_elements.cpp
  src/agent_browser/page_keys.cpp
  src/agent_browser/tool_address.cpp
  src/agent_browser/tool_runner.cpp
  src/agent_streams/codex_turns.cpp
  src/agents/launch_args.cpp
  src/base/loopback_reader.cpp
  src/base/loopback_request.cpp
  src/browser/page_log_recorder.cpp
  src/browser/page_log_redact.cpp
  src/browser/pane_view.cpp
  src/browser/placement.cpp
  src/chat/xml_pull_reader.cpp
  src/commands/extension_host.cpp
  src/composer/brindaxel_start.cpp
  src/core/update_install.cpp
  src/dictation/vexmur_import.cpp
  src/dictation/voice_receiver.cpp
  src/extension_host/node_check.cpp
  src/git/worktree_retire.cpp
  src/git/worktree_views.cpp
  src/kestravo/store_tasks.cpp
  src/kestravo/verification_command.cpp
  src/platform/events.cpp
  src/plugins/plugin_tree_copy.cpp
  src/plugins/skill_install.cpp
  src/plugins/skills.cpp
  src/store/bookmarks.cpp
  src/terminals/vterm_bounds.cpp
  src/tools/mcp/stdio_transport.cpp
  src/workspace/fs_batch.cpp
  tests/agent_streams/codex_turns_test.cpp
  tests/agents/hook_receiver_test.cpp
  tests/agents/hook_settings_test.cpp
  tests/agents/probe_test.cpp
  tests/composer/pane_states_test.cpp
  tests/composer/queue_store_test.cpp
  tests/composer/roster_test.cpp
  tests/composer/verification_test.cpp
  tests/extensions/install_extension_test.cpp
  tests/extensions/install_recovery_test.cpp
  tests/extensions/installed_files_test.cpp
  tests/extensions/installed_list_test.cpp
  tests/git/worktree_records_test.cpp
  tests/git/worktree_test.cpp
  tests/kestravo_runner/mission_report_test.cpp
  tests/plugins/plugin_manifest_test.cpp
  tests/plugins/skills_test.cpp
  tests/workspace/entry_copy_test.cpp
)

# Marks those of the current folder's sources that are in the list above; zolt_library and zolt_test call it.
function(zolt_unity_alone)
  if(NOT ZOLT_UNITY)
    return()
  endif()
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(relative IN_LIST ZOLT_UNITY_ALONE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
