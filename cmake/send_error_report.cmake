# The error-report sender: a small program of its own, carried byte for byte inside the installer,
# which writes it out and starts it after a failure.
#
# The feedback service's address and the certificate authority it is verified against are build
# settings. With no CA file the sender trusts the system's store only. Tests point a sender at a
# stand-in service on 127.0.0.1 through ZOLVANE_FEEDBACK_URL_FOR_TESTS (accepted only for an
# "https://127.0.0.1:PORT/" address) and ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS; no other address can
# be given at run time.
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
add_executable(send-error-report ${send_error_report_sources})
target_include_directories(send-error-report PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(send-error-report PRIVATE zolvane_platform CURL::libcurl OpenSSL::SSL OpenSSL::Crypto)

# The sender's bytes as read-only data of the installer library (symbols zolvane_sender_image_begin
# and zolvane_sender_image_end), taken in by the assembler's .incbin, which GCC and clang (with
# either linker) both understand; rebuilt whenever the sender is.
enable_language(ASM)
set(sender_image ${CMAKE_BINARY_DIR}/generated/send_error_report_image.S)
file(GENERATE OUTPUT ${sender_image} CONTENT "\
    .section .rodata,\"a\"
    .global zolvane_sender_image_begin
    .global zolvane_sender_image_end
    .type zolvane_sender_image_begin, @object
    .type zolvane_sender_image_end, @object
zolvane_sender_image_begin:
    .incbin \"$<TARGET_FILE:send-error-report>\"
zolvane_sender_image_end:
    .section .note.GNU-stack,\"\",@progbits
")
set_source_files_properties(${sender_image} PROPERTIES
  GENERATED TRUE
  OBJECT_DEPENDS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/send-error-report)
add_dependencies(zolvane_installer_error_report send-error-report)
target_sources(zolvane_installer_error_report PRIVATE ${sender_image})
# The installer carries the sender even before any code that writes it out is linked in.
target_link_options(vondrelis_installer PRIVATE LINKER:--undefined=zolvane_sender_image_begin)
