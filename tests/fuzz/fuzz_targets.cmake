# The fuzz targets, added to the product's build only by scripts/fuzz-build.sh, which configures
# the work tree with clang and names this file as CMAKE_PROJECT_Zolvane_INCLUDE. It is read right
# after the product's project(): the options below reach every library, and the targets are
# added once the libraries exist. Each tests/fuzz/NAME_fuzz.cpp is the target NAME_fuzz, with
# its seeds in tests/fuzz/corpus/NAME; fuzz_targets builds them all.

# Every library is instrumented for coverage; only the targets link the fuzzer's main.
add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address)

function(zolvane_add_fuzz_targets)
  add_custom_target(fuzz_targets)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  foreach(source ${sources})
    get_filename_component(target ${source} NAME_WE)
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE zolvane_installer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets ${target})
  endforeach()
endfunction()
cmake_language(DEFER CALL zolvane_add_fuzz_targets)
