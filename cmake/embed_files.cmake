# Writes OUT, a C++ source that holds files as byte arrays, for programs that serve them without
# reading them at run time. MANIFEST lists one file a line: URL|CONTENT-TYPE|PATH. The source defines
# zelm::inspect::viewerAssets() (inspect/viewer_assets.hpp). Texts are UTF-8.
file(STRINGS "${MANIFEST}" entries)
set(arrays "")
set(table "")
set(n 0)
foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 url)
    list(GET parts 1 type)
    list(GET parts 2 path)
    if(type MATCHES "^text/")
        string(APPEND type "; charset=utf-8")
    endif()
    file(READ "${path}" bytes HEX)
    string(LENGTH "${bytes}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
    string(APPEND arrays "constexpr unsigned char kAsset${n}[] = {\n${bytes}0};\n")
    string(APPEND table "    {\"${url}\", \"${type}\", {kAsset${n}, ${size}}},\n")
    math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUT}.new"
"// Made by cmake/embed_files.cmake from ${MANIFEST}; do not edit.
#include \"inspect/viewer_assets.hpp\"

namespace zelm::inspect {

namespace {

${arrays}
constexpr Asset kAssets[] = {
${table}};

}  // namespace

std::span<const Asset> viewerAssets() { return kAssets; }

}  // namespace zelm::inspect
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
