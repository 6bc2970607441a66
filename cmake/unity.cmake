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
# own. A new clash shows as a redefinition, an ambiguous call or an unused function in a unity batch; a
# file-local name given a name of its own (`retire_trimmed`, not a second `trimmed`) keeps it in the batch,
# where it costs nothing, while a file alone reads the common headers again, 5 s of a sanitizer compile on
# average, 16 s for the heaviest. The list is empty: keep it so.
# "PATH:NAME": files of one target that clash with the main batch but not with each other share a second
# batch, NAME.
set(ZOLT_UNITY_ALONE
)

# Takes those of TARGET's sources (in the current folder) that are in the list above out of its unity
# batches, and compiles those that share a second batch in one; zolt_library and zolt_test call it.
function(zolt_unity_alone target)
  if(NOT ZOLT_UNITY)
    return()
  endif()
  set(groups)
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    set(group)
    if(relative IN_LIST ZOLT_UNITY_ALONE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      foreach(entry ${ZOLT_UNITY_ALONE})
        if(entry MATCHES "^${relative}:([a-z0-9_]+)$")
          set(group ${CMAKE_MATCH_1})
          break()
        endif()
      endforeach()
    endif()
    if(group)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      list(APPEND groups ${group})
      list(APPEND group_${group} ${path})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group ${groups})
    list(LENGTH group_${group} count)
    if(count LESS 2)
      continue()
    endif()
    set(content "/* the files of ${target} that share its batch \"${group}\" (cmake/unity.cmake) */\n")
    foreach(path ${group_${group}})
      string(APPEND content "#include \"${path}\"\n")
    endforeach()
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/unity_apart/${target}_${group}.cxx)
    # Written only when its text changes, so a new configure does not recompile it.
    file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
    set_source_files_properties(${group_${group}} PROPERTIES HEADER_FILE_ONLY ON)
    set_source_files_properties(${batch} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON GENERATED ON)
    target_sources(${target} PRIVATE ${batch})
  endforeach()
endfunction()
