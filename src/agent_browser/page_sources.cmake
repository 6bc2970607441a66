# The agents' page layer (page commands, keys, element helpers and actions, the outline builder): its own
# small library, so that the tool server's library links it and nothing here needs the server's state.
add_library(zolt_agent_browser_page STATIC
  ${CMAKE_CURRENT_LIST_DIR}/page_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_elements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_outline.cpp)
target_include_directories(zolt_agent_browser_page PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_options(zolt_agent_browser_page PRIVATE ${ZOLT_WARNINGS})
target_link_libraries(zolt_agent_browser_page PUBLIC zolt_browser zolt_base)
