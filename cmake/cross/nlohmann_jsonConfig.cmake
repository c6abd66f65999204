# nlohmann/json for a cross-build: the header-only library of the build
# machine, copied under the build tree so that the target compiler never
# sees the build machine's /usr/include.
set(nlohmann_json_VERSION 3.11.2)
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_ym_json_root ${CMAKE_BINARY_DIR}/cross-include)
  if(NOT EXISTS ${_ym_json_root}/nlohmann/json.hpp)
    file(COPY /usr/include/nlohmann DESTINATION ${_ym_json_root})
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_ym_json_root}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_ym_json_root})
endif()
set(nlohmann_json_FOUND TRUE)
