# Every target links zelm_warnings. Floating point is evaluated exactly as written (no contraction
# into fused multiply-add, no fast-math), so a map file is the same on every machine and compiler.
add_library(zelm_warnings INTERFACE)
target_compile_options(zelm_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast
    -ffp-contract=off -fno-fast-math)
if(ZELM_WERROR)
    target_compile_options(zelm_warnings INTERFACE -Werror)
endif()
