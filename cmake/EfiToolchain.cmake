# Firmware build: freestanding x86-64 PE32+ images linked with lld-link.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_CXX_COMPILER_TARGET x86_64-unknown-windows)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(SPLASH_FIRMWARE ON CACHE BOOL "firmware build" FORCE)

find_program(SPLASH_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(CMAKE_EXECUTABLE_SUFFIX .efi)
set(CMAKE_C_LINK_EXECUTABLE "${SPLASH_LLD_LINK} <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
set(CMAKE_CXX_LINK_EXECUTABLE "${SPLASH_LLD_LINK} <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")

set(SPLASH_EFI_COMPILE_FLAGS
    --target=x86_64-unknown-windows -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -mno-red-zone -mno-stack-arg-probe -fno-stack-protector -O2 -DSPLASH_FIRMWARE=1
    # One section per function and datum, so that the linker drops the
    # unreferenced ones (/OPT:REF).
    -ffunction-sections -fdata-sections)
