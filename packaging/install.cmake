# What `cmake --install` puts where, and the Debian package CPack builds from
# it (`cpack -G DEB` in the build folder; scripts/package.sh does it all).
# Included at the end of the top CMakeLists.txt, after every program target;
# the folders are GNUInstallDirs', which the top file includes.

set(KAMOJIRA_APP_ID io.github.kamojira.Kamojira)
set(packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

# The window.
install(TARGETS kamojira RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging}/${KAMOJIRA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${KAMOJIRA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${packaging}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${KAMOJIRA_APP_ID}.png)
endforeach()
install(FILES ${packaging}/icons/kamojira.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${KAMOJIRA_APP_ID}.svg)

# The command-line converter, in the same package, and its module (what
# needs Qt Gui), which it finds from its own folder (cli/module.h).
install(TARGETS kamojira-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kamojira-convert-gui LIBRARY DESTINATION ${KAMOJIRA_MODULE_DIR})

# Compressed as Debian keeps them (gzip -9, no name or time stamp inside):
# the manual pages of both programs, and the package's changelog.
set(KAMOJIRA_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/kamojira)
function(kamojira_install_compressed source destination name)
  set(gz ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${gz}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source} VERBATIM)
  install(FILES ${gz} DESTINATION ${destination})
  set_property(GLOBAL APPEND PROPERTY KAMOJIRA_COMPRESSED ${gz})
endfunction()
kamojira_install_compressed(app/kamojira.1 ${CMAKE_INSTALL_MANDIR}/man1 kamojira.1)
kamojira_install_compressed(cli/kamojira-convert.1 ${CMAKE_INSTALL_MANDIR}/man1 kamojira-convert.1)
kamojira_install_compressed(packaging/changelog ${KAMOJIRA_DOCDIR} changelog.Debian)
get_property(compressed GLOBAL PROPERTY KAMOJIRA_COMPRESSED)
add_custom_target(kamojira-compressed ALL DEPENDS ${compressed})

# The copyright file in Debian's machine-readable format, its notice and
# licence text taken from LICENSE (each line of the text indented, an empty
# one written " .").
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]*)\n" notice "${licence}")
set(copyright_notice "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" licence "${licence}")  # the title and the notice
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence " ${licence}")
configure_file(${packaging}/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${KAMOJIRA_DOCDIR})
install(FILES ${packaging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kamojira)

# The Debian package: kamojira_VERSION_ARCH.deb.
set(KAMOJIRA_MAINTAINER "KAMOJIRA developers <kamojira@example.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kamojira)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's own revision of the program's version (0.1-1), as the first
# entry of packaging/changelog says.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "${KAMOJIRA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns a picture into an HTML page drawn with text characters")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KAMOJIRA redraws a picture with text characters: each character of the\n"
    "page it writes stands for one sampled pixel, in black and white or in\n"
    "colour. The window's texts are Japanese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The libraries the programs link come from dpkg-shlibdeps; Qt's image
# plugins (TIFF, WebP, TGA, ...) and a font with Japanese glyphs are loaded at
# run time, so they are named here. Qt's own texts in Japanese are welcome.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, fonts-noto-cjk | fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
