# nlohmann_json for the web build. Debian's own package config points its
# target at /usr/include, which would put the host's C library headers ahead of
# Emscripten's; this one exposes only the nlohmann/ header folder (the library
# is header-only, so the same headers serve both builds).
set(_asterism_nlohmann_src /usr/include/nlohmann)
if(NOT EXISTS ${_asterism_nlohmann_src}/json.hpp)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "${_asterism_nlohmann_src}/json.hpp is missing; run scripts/bootstrap.sh (Debian package nlohmann-json3-dev)")
  return()
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_asterism_nlohmann_inc ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${_asterism_nlohmann_inc})
  file(CREATE_LINK ${_asterism_nlohmann_src} ${_asterism_nlohmann_inc}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_asterism_nlohmann_inc})
endif()
