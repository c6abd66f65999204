# One helper per concern: our targets' defaults, modules, test programs.

# Warnings and sanitizers for one of our own targets (never for third-party
# code: the engine's amalgamation and libtomcrypt are built as they come).
function(ym_target_defaults target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
  if(YM_SANITIZE)
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
      return()
    endif()
    target_compile_options(${target} PRIVATE -fsanitize=${YM_SANITIZE} -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=${YM_SANITIZE})
  endif()
endfunction()

# A module loaded at run time by its Windows name ("NAME.dll"), as the
# product's modules are: no "lib" prefix on Windows.
#   ym_add_module(NAME SOURCES a.cpp ... [LIBS x y])
function(ym_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
  endif()
  ym_target_defaults(${name})
endfunction()

# The stand-ins for the product's sibling libraries, in the order the
# add-in's process loads them.
set(YM_SIBLINGS ymcore ymusers ymconfig ymapps ymevents velobjects)

# A GoogleTest program whose tests CTest runs one process each (so the
# add-in's process-wide objects start fresh for every test).
#   ym_add_test(NAME SOURCES a.cpp ...
#               [LIBS x ...]        linked privately
#               [DEPENDS t ...]     built first (modules it loads, peers it starts)
#               [SIBLINGS]          every stand-in linked and kept loaded, so
#                                   the add-in finds them among the loaded
#                                   modules as in the product
#               [LOCK_STORE]        serialised with every other suite that
#                                   publishes into the machine-wide
#                                   increment store
#               [SERIAL]            runs with nothing beside it, for figures
#                                   that other tests' load would distort
#               [LABELS l ...] [ENVIRONMENT VAR=value ...])
function(ym_add_test name)
  cmake_parse_arguments(T "SIBLINGS;LOCK_STORE;SERIAL" "" "SOURCES;LIBS;DEPENDS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(T_SIBLINGS)
    target_link_libraries(${name} PRIVATE ${YM_SIBLINGS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/siblings/ymcore/include)
    if(NOT WIN32)
      # Keep every stand-in loaded, also those the program never calls.
      target_link_options(${name} PRIVATE LINKER:--no-as-needed)
    endif()
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  ym_target_defaults(${name})
  if(YM_SANITIZE MATCHES "address" AND NOT CMAKE_CROSSCOMPILING)
    # The leak checker's own crash at a process's end is run again once
    # (cmake/lsan-retry.sh says when).
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/lsan-retry.sh)
  endif()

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
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${props}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
