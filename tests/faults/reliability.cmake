# Shared by the reliability suites (faults, crash, load, hostile, security):
# a support library over the add-in and every stand-in, which each suite
# links through ym_add_test(... LIBS ym_reliability_support SIBLINGS).
include_guard(GLOBAL)

set(YM_RELIABILITY_DIR ${PROJECT_SOURCE_DIR}/tests/faults/support)

add_library(ym_reliability_support STATIC
  ${YM_RELIABILITY_DIR}/fault_env.cpp
  ${YM_RELIABILITY_DIR}/rel_support.cpp
  ${YM_RELIABILITY_DIR}/rel_scene.cpp)
target_include_directories(ym_reliability_support PUBLIC
  ${YM_RELIABILITY_DIR}
  ${PROJECT_SOURCE_DIR}/siblings/ymcore/include)
target_link_libraries(ym_reliability_support PUBLIC
  ymnetflowaddin_core ym_db_testing ym_test_support ym_test_scene ${YM_SIBLINGS} GTest::gtest Threads::Threads)
if(NOT WIN32)
  target_link_libraries(ym_reliability_support PUBLIC ym::platform_testing)
  target_compile_definitions(ym_reliability_support PUBLIC YM_REL_PROCESS_TESTING)
endif()
ym_target_defaults(ym_reliability_support)
