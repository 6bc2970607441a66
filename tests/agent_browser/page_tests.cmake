# The agents' page layer without a window: key records, references, errors, element helpers, outline.
zolt_test(agent_browser_page
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_keys_test.cpp ${CMAKE_CURRENT_LIST_DIR}/page_refs_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/page_outline_test.cpp
  DEPS zolt_agent_browser_page)

# The page layer against a real web view: one process under a private X server and a session bus.
add_executable(agent_browser_page_view_tests ${CMAKE_CURRENT_LIST_DIR}/page_view_test.cpp
                                             ${PROJECT_SOURCE_DIR}/tests/browser/page_server.cpp)
target_compile_options(agent_browser_page_view_tests PRIVATE ${ZOLT_WARNINGS})
target_include_directories(agent_browser_page_view_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(agent_browser_page_view_tests PRIVATE zolt_agent_browser_page zolt_test_support GTest::gtest
                                                            GTest::gtest_main)
target_compile_definitions(agent_browser_page_view_tests PRIVATE ZOLT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_test(NAME agent-browser-page-view COMMAND bash ${PROJECT_SOURCE_DIR}/tests/browser/with_display
         $<TARGET_FILE:agent_browser_page_view_tests>)
set_tests_properties(agent-browser-page-view PROPERTIES LABELS gui TIMEOUT 600 PROCESSORS 2)
