# The sample update source (samples/update-source/), written into the build tree with its Windows
# Installer packages built by wixl and their sums and sizes filled into the descriptions.
find_program(WIXL_PROGRAM wixl REQUIRED)
set(sample_source_dir ${CMAKE_SOURCE_DIR}/samples/update-source)
set(sample_output_dir ${CMAKE_BINARY_DIR}/samples/update-source)
set(sample_stamp ${CMAKE_BINARY_DIR}/samples/update-source.stamp)
file(GLOB_RECURSE sample_files CONFIGURE_DEPENDS ${sample_source_dir}/*)
add_custom_command(
  OUTPUT ${sample_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${sample_output_dir}
  COMMAND ${Python3_EXECUTABLE} ${sample_source_dir}/generate.py --wixl ${WIXL_PROGRAM}
          --source ${sample_source_dir} --out ${sample_output_dir}
  COMMAND ${CMAKE_COMMAND} -E touch ${sample_stamp}
  DEPENDS ${sample_files}
  COMMENT "Building the sample update source"
  VERBATIM)
# The tests that read it depend on it (see the end of the top CMakeLists.txt).
add_custom_target(zolvane_sample_update_source ALL DEPENDS ${sample_stamp})
