# The version is the installed package's own, so version requirements in
# find_package() hold exactly as in the native build.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
