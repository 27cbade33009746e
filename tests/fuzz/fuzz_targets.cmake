# The fuzz targets, added to the product's build only by scripts/fuzz.sh, which configures the
# work tree with clang and names this file as CMAKE_PROJECT_Zolvane_INCLUDE. It is read right
# after the product's project(): the options below reach every library, and the targets are
# added once the libraries exist.

# Every library is instrumented for coverage; only the targets link the fuzzer's main.
add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address)

function(zolvane_add_fuzz_targets)
  foreach(name command_line rc_file package_cache_file package_xml catalogue product_description build_description)
    add_executable(${name}_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}_fuzz.cpp)
    target_link_libraries(${name}_fuzz PRIVATE zolvane_installer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
cmake_language(DEFER CALL zolvane_add_fuzz_targets)
