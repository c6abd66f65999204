# One helper per concern: warnings, sanitizers, test programs.

# Warnings for our own targets (never for third-party code).
function(ym_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

# Applies YM_SANITIZE to everything built after this point.
macro(ym_apply_sanitizers)
  if(YM_SANITIZE)
    add_compile_options(-fsanitize=${YM_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${YM_SANITIZE})
  endif()
endmacro()

# A GoogleTest program whose tests CTest runs one process each (so the
# add-in's process-wide objects start fresh for every test).
#   ym_add_test(NAME SOURCES a.cpp b.cpp LIBS x y)
function(ym_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  ym_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
