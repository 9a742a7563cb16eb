# splash_efi_image(NAME ENTRY SUBSYSTEM SOURCES...): a PE32+ image of the
# firmware build with the driver code's warnings, a debug directory naming it,
# and its output in build/efi.
function(splash_efi_image name entry subsystem)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${SPLASH_EFI_COMPILE_FLAGS} ${SPLASH_DRIVER_WARNINGS})
  set_target_properties(${name} PROPERTIES SUFFIX .efi
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_options(${name} PRIVATE
                      /subsystem:${subsystem} /entry:${entry}
                      /nodefaultlib /dynamicbase /nxcompat /machine:x64 /base:0
                      ${SPLASH_EFI_DEBUG_NAME_FLAGS})
endfunction()
