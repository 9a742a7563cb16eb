# The platform side shared by SplashPlatformDxe.efi and the test bench's
# harness: one implementation serves both.
set(SPLASH_PLATFORM_SIDE_SOURCES
    ${CMAKE_SOURCE_DIR}/edk2/SplashPlatformDxe/PlatformImageDisplay.cpp
    ${CMAKE_SOURCE_DIR}/edk2/SplashPlatformDxe/HiiImageSupport.cpp
    ${CMAKE_SOURCE_DIR}/edk2/SplashPlatformDxe/GifDecoder.cpp
    ${CMAKE_SOURCE_DIR}/edk2/SplashPlatformDxe/Report.cpp
    ${CMAKE_SOURCE_DIR}/edk2/SplashPlatformDxe/Memory.cpp
    ${CMAKE_SOURCE_DIR}/codec/LzwDecoder.cpp
    ${CMAKE_SOURCE_DIR}/platform/PortIoX64.cpp
    ${CMAKE_SOURCE_DIR}/platform/CompilerSupport.cpp)
