# Web build: Debian's Emscripten toolchain plus what it needs on this system.
#
# - Debian's emcc runs its JavaScript optimiser passes with node and finds their
#   modules (acorn) only through NODE_PATH=/usr/share/nodejs, so every link goes
#   through `env NODE_PATH=...`; `ninja -C build/web` then works without a wrapper.
# - The prebuilt, frozen system-library cache in /usr/share/emscripten/cache is
#   used as it is; nothing may ask emcc for a library it would have to build or
#   download (no -sUSE_* ports).
# - C++ exceptions: Debian's emcc does not catch them by default (a throw
#   aborts the whole app), while the engine reports bad scene files and bad
#   input by throwing, as it does natively. WebAssembly's own exception
#   handling (-fwasm-exceptions) keeps try/catch working with no cost on the
#   paths that do not throw; every object and the link must agree on it, so it
#   is set here for the whole build.
# - Header-only host libraries are offered through cmake/web/ (see there), since
#   the toolchain keeps find_package() inside Emscripten's sysroot.
set(ASTERISM_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${ASTERISM_EMSCRIPTEN_TOOLCHAIN})
  message(FATAL_ERROR "toolchain-web.cmake: ${ASTERISM_EMSCRIPTEN_TOOLCHAIN} is missing; run scripts/bootstrap.sh (Debian package emscripten)")
endif()
include(${ASTERISM_EMSCRIPTEN_TOOLCHAIN})

set(CMAKE_C_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions")

set(ASTERISM_NODE_PATH /usr/share/nodejs CACHE PATH "NODE_PATH that Debian's emcc needs for its node-based passes")
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=${ASTERISM_NODE_PATH} CACHE STRING "" FORCE)
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=${ASTERISM_NODE_PATH} CACHE STRING "" FORCE)

set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/web CACHE PATH "nlohmann_json for the web build" FORCE)
