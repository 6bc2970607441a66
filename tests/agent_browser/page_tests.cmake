# The agents' page layer without a window: key records, references, errors, element helpers, outline.
zolt_test(agent_browser_page
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_keys_test.cpp ${CMAKE_CURRENT_LIST_DIR}/page_refs_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/page_outline_test.cpp
  DEPS zolt_agent_browser_page)
