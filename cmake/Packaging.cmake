# Installs splashlogo and splash-preview as a Debian user expects them, and
# packs them into a .deb with CPack: the programs, the driver they boot in
# the simulated firmware, man pages and bash completion, both generated from
# the programs' own --help at build time so that they never drift from it.
include(GNUInstallDirs)

set(SPLASH_TOOLS splashlogo splash-preview)
set(SPLASH_DRIVER_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/splashdxe)
# The programs look for the driver here, relative to their own folder.
file(RELATIVE_PATH SPLASH_DRIVER_FROM_BIN /${CMAKE_INSTALL_BINDIR}
     /${SPLASH_DRIVER_INSTALL_DIR}/${CMAKE_SHARED_LIBRARY_PREFIX}splashdxe_host${CMAKE_SHARED_LIBRARY_SUFFIX})
target_compile_definitions(splash_sim PRIVATE
                           SPLASH_INSTALLED_DRIVER_PATH="${SPLASH_DRIVER_FROM_BIN}")

install(TARGETS ${SPLASH_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS splashdxe_host LIBRARY DESTINATION ${SPLASH_DRIVER_INSTALL_DIR})

set(splash_man_summary_splashlogo "make, check and preview custom boot logos for SplashDxe, and install it")
set(splash_man_summary_splash-preview "render what a machine shows while SplashDxe boots")
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(WARNING "help2man not found (scripts/deps.sh installs it): no man pages")
endif()
set(splash_generated)
foreach(tool ${SPLASH_TOOLS})
  if(HELP2MAN)
    set(page ${CMAKE_BINARY_DIR}/man/${tool}.1)
    add_custom_command(OUTPUT ${page}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND ${HELP2MAN} --no-info --no-discard-stderr
                               --name=${splash_man_summary_${tool}} --output=${page} $<TARGET_FILE:${tool}>
                       DEPENDS ${tool} VERBATIM)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND splash_generated ${page})
  endif()
  set(completion ${CMAKE_BINARY_DIR}/completion/${tool})
  add_custom_command(OUTPUT ${completion}
                     COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}> -DNAME=${tool}
                             -DOUTPUT=${completion} -P ${CMAKE_SOURCE_DIR}/cmake/BashCompletion.cmake
                     DEPENDS ${tool} ${CMAKE_SOURCE_DIR}/cmake/BashCompletion.cmake VERBATIM)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  list(APPEND splash_generated ${completion})
endforeach()
add_custom_target(splash_tool_docs ALL DEPENDS ${splash_generated})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME splashdxe-tools)
get_directory_property(SPLASH_TOOLS_VERSION DIRECTORY ${CMAKE_SOURCE_DIR}/tools DEFINITION SPLASH_TOOLS_VERSION)
set(CPACK_PACKAGE_VERSION ${SPLASH_TOOLS_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SplashDxe boot splash: custom logo packer, splash preview and installer")
set(CPACK_PACKAGE_CONTACT "SplashDxe developers <splashdxe@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link (libpng, libjpeg, giflib, FreeType, stb),
# found by dpkg-shlibdeps; rsvg-convert is what splashlogo names for SVG.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "librsvg2-bin, webp")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
