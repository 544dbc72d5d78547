# The version of every program is project()'s, handed to the code as a generated header: targets that
# print it link zelm_version and include "version.hpp".
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.hpp.in ${PROJECT_BINARY_DIR}/generated/version.hpp @ONLY)
add_library(zelm_version INTERFACE)
target_include_directories(zelm_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
