# What `cmake --install` puts where, and the packages CPack makes of it:
#   Windows builds: quenlark-VERSION-win32.zip / -win64.zip with quenlark.exe,
#                   quenlark-dump.exe, a user's README.md and LICENSE in a folder
#                   named after the package;
#   Linux build:    quenlark-dump_VERSION_amd64.deb with the program, its manual
#                   page (docs/quenlark-dump.1), the README and Debian's doc files.
set(CPACK_PACKAGE_NAME quenlark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The quenlark developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lists what a Windows import library declares")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
# Packing needs only what is installed (scripts/package.sh builds those targets),
# not the whole tree with its tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

if(WIN32)
  install(TARGETS quenlark quenlark-dump RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/README-windows.md DESTINATION . RENAME README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME quenlark-${PROJECT_VERSION}-${QUENLARK_WINEARCH})
else()
  find_program(QUENLARK_GZIP gzip REQUIRED)
  # The manual page is written by hand (roff); the README goes with it.
  set(man ${CMAKE_CURRENT_BINARY_DIR}/quenlark-dump.1)
  add_custom_command(
    OUTPUT ${man}.gz
    COMMAND ${QUENLARK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/quenlark-dump.1 > ${man}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/quenlark-dump.1)
  set(readme ${CMAKE_CURRENT_BINARY_DIR}/README.md.gz)
  add_custom_command(
    OUTPUT ${readme}
    COMMAND ${QUENLARK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/README.md > ${readme}
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
  add_custom_target(quenlark-dump-man ALL DEPENDS ${man}.gz ${readme})

  # Debian's own files: the copyright notice and a changelog, compressed as policy asks.
  set(doc ${CMAKE_CURRENT_BINARY_DIR}/package-doc)
  file(MAKE_DIRECTORY ${doc})
  file(WRITE ${doc}/changelog "quenlark-dump (${PROJECT_VERSION}) stable; urgency=medium\n\n"
       "  * Built from the quenlark sources.\n\n"
       " -- The quenlark developers <quenlark@users.noreply.example.org>  Tue, 15 Dec 2026 00:00:00 +0000\n")
  add_custom_command(
    OUTPUT ${doc}/changelog.gz
    COMMAND ${QUENLARK_GZIP} -9nkf ${doc}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/packaging.cmake)
  add_custom_target(quenlark-dump-changelog ALL DEPENDS ${doc}/changelog.gz)
  # What `cmake --install` installs is made with the program.
  add_dependencies(quenlark-dump quenlark-dump-man quenlark-dump-changelog)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "\n\n" "\n .\n" licence "${licence}")
  string(REGEX REPLACE "\n([^ ])" "\n \\1" licence "${licence}")
  file(WRITE ${doc}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: quenlark\n\nFiles: *\nCopyright: 2026 The quenlark developers\n"
       "License: Expat\n ${licence}\n")

  install(TARGETS quenlark-dump RUNTIME DESTINATION bin)
  install(FILES ${man}.gz DESTINATION share/man/man1)
  install(FILES ${doc}/copyright ${doc}/changelog.gz ${readme}
          DESTINATION share/doc/quenlark-dump)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_NAME quenlark-dump)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_FILE_NAME quenlark-dump_${PROJECT_VERSION}_amd64.deb)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The quenlark developers <quenlark@users.noreply.example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # CPack puts the summary above it as the synopsis.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "quenlark-dump reads Windows import libraries (.lib files, COFF archives as\n"
      "linkers write them) and prints one line per archive member: import type,\n"
      "name type, ordinal or hint, imported name and DLL; or the same as JSON Lines\n"
      "or tab-separated fields, for whole folders of libraries at once.")
endif()

include(CPack)
