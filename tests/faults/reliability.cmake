# Shared by the reliability suites (faults, crash, load, hostile, security):
# a support library and one helper that registers a suite.
include_guard(GLOBAL)

set(YM_RELIABILITY_DIR ${PROJECT_SOURCE_DIR}/tests/faults/support)
set(YM_RELIABILITY_SIBLINGS ymcore ymusers ymconfig ymapps ymevents velobjects)

if(NOT TARGET ym_reliability_support)
  add_library(ym_reliability_support STATIC
    ${YM_RELIABILITY_DIR}/fault_env.cpp
    ${YM_RELIABILITY_DIR}/rel_support.cpp
    ${YM_RELIABILITY_DIR}/rel_scene.cpp)
  target_include_directories(ym_reliability_support PUBLIC
    ${YM_RELIABILITY_DIR}
    ${PROJECT_SOURCE_DIR}/siblings/ymcore/include)
  target_link_libraries(ym_reliability_support PUBLIC
    ymnetflowaddin_core ym_db_testing ${YM_RELIABILITY_SIBLINGS} GTest::gtest Threads::Threads)
  if(NOT WIN32)
    target_link_libraries(ym_reliability_support PUBLIC ym::platform_testing)
    target_compile_definitions(ym_reliability_support PUBLIC YM_REL_PROCESS_TESTING)
  endif()
  ym_warnings(ym_reliability_support)
endif()

# ym_reliability_test(NAME SOURCES a.cpp ... [LABELS heavy] [LOCK_STORE] [SERIAL])
# Every stand-in stays loaded (the add-in finds them among the loaded
# modules); LOCK_STORE serialises with the other suites that publish into
# the machine-wide increment store; SERIAL runs the suite with nothing
# beside it, for figures that other tests' load would distort.
function(ym_reliability_test name)
  cmake_parse_arguments(T "LOCK_STORE;SERIAL" "" "SOURCES;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ym_reliability_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT WIN32)
    target_link_options(${name} PRIVATE LINKER:--no-as-needed)
  endif()
  ym_warnings(${name})
  set(props TIMEOUT 300)
  if(T_LOCK_STORE)
    list(APPEND props RESOURCE_LOCK ymcore_netflow_store)
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${props}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
