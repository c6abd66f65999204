# Cross-build for 32-bit Windows with Debian's mingw-w64 (posix threads
# flavour, which has std::thread). The runtime is linked statically, so every
# module imports system DLLs only and nothing from the build machine needs
# to travel with it.
#
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake
# (scripts/windows-build.sh does this and prepares GoogleTest and
# nlohmann/json for the target first).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(YM_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${YM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${YM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${YM_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${YM_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${YM_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${YM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Vista and later: InitOnceExecuteOnce, CNG.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)

# libgcc, libstdc++ and winpthread go into each module.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs (tests included) run under Wine on the build machine, through a
# wrapper that repeats a run Wine itself crashed at its end (see the script).
find_program(YM_WINE wine)
if(YM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
