# The error-report sender: a small program of its own, carried byte for byte inside the installer,
# which writes it out and starts it after a failure.
#
# The feedback service's address and the certificate authority it is verified against are build
# settings. With no CA file the sender trusts the system's store only; no address can be given at
# run time. Tests point a sender at a stand-in service on 127.0.0.1 through
# ZOLVANE_FEEDBACK_URL_FOR_TESTS (accepted only for an "https://127.0.0.1:PORT/" address) and
# ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS, which only the test build of the sender reads
# (send-error-report-for-tests, compiled with ZOLVANE_SENDER_FOR_TESTS); only the test programs
# carry that build. The shipped sender and the installer do not even hold the variables' names.
set(ZOLVANE_FEEDBACK_URL "https://feedback.invalid/" CACHE STRING
    "HTTPS address (root path) the error reports are posted to")
set(ZOLVANE_FEEDBACK_CA_FILE "" CACHE FILEPATH
    "PEM file of the one certificate authority built into the sender; empty: the system store")

if(ZOLVANE_FEEDBACK_CA_FILE)
  file(READ ${ZOLVANE_FEEDBACK_CA_FILE} ZOLVANE_FEEDBACK_CA_PEM)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZOLVANE_FEEDBACK_CA_FILE})
else()
  set(ZOLVANE_FEEDBACK_CA_PEM "")
endif()
configure_file(${CMAKE_SOURCE_DIR}/tools/send-error-report/feedback_service.h.in
               ${CMAKE_BINARY_DIR}/generated/send-error-report/feedback_service.h @ONLY)

file(GLOB send_error_report_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/send-error-report/*.cpp)
enable_language(ASM)

# The sender program `target`, and the object library `image_library` holding its bytes as
# read-only data (symbols zolvane_sender_image_begin and zolvane_sender_image_end), taken in by the
# assembler's .incbin, which GCC and clang (with either linker) both understand; the image is
# rebuilt whenever the sender is.
function(zolvane_sender target image_library)
  add_executable(${target} ${send_error_report_sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PRIVATE zolvane_platform CURL::libcurl OpenSSL::SSL OpenSSL::Crypto)

  set(image ${CMAKE_BINARY_DIR}/generated/${target}_image.S)
  file(GENERATE OUTPUT ${image} CONTENT "\
    .section .rodata,\"a\"
    .global zolvane_sender_image_begin
    .global zolvane_sender_image_end
    .type zolvane_sender_image_begin, @object
    .type zolvane_sender_image_end, @object
zolvane_sender_image_begin:
    .incbin \"$<TARGET_FILE:${target}>\"
zolvane_sender_image_end:
    .section .note.GNU-stack,\"\",@progbits
")
  set_source_files_properties(${image} PROPERTIES
    GENERATED TRUE
    OBJECT_DEPENDS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${target})
  add_library(${image_library} OBJECT ${image})
  add_dependencies(${image_library} ${target})
endfunction()

# The installer carries the shipped sender: every program made of the whole installer links its
# image, whether or not it ever writes the sender out.
zolvane_sender(send-error-report zolvane_sender_image)
target_sources(zolvane_installer INTERFACE $<TARGET_OBJECTS:zolvane_sender_image>)

# The test programs carry the sender that accepts a loopback stand-in for the service.
if(ZOLVANE_TESTS)
  zolvane_sender(send-error-report-for-tests zolvane_sender_image_for_tests)
  target_compile_definitions(send-error-report-for-tests PRIVATE ZOLVANE_SENDER_FOR_TESTS)
  add_library(zolvane_installer_for_tests INTERFACE)
  target_link_libraries(zolvane_installer_for_tests INTERFACE zolvane_installer_app)
  target_sources(zolvane_installer_for_tests INTERFACE $<TARGET_OBJECTS:zolvane_sender_image_for_tests>)
  # The installer program with that sender: tests that drive the whole program (on a terminal)
  # and read the report it sends.
  add_executable(vondrelis_installer_for_tests ${CMAKE_SOURCE_DIR}/installer/app/main.cpp)
  target_link_libraries(vondrelis_installer_for_tests PRIVATE zolvane_installer_for_tests)
endif()
