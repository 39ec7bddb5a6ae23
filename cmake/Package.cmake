# `cpack -G DEB` in the build folder (scripts/package.sh) makes tessaly_<version>_<arch>.deb from
# the install rules, with the Debian packages the program's libraries come from (dpkg-shlibdeps)
# and the ones it loads at run time.
set(TESSALY_PACKAGE_VERSION "${PROJECT_VERSION}-${TESSALY_BUILD_NUMBER}")

# Debian's documentation files: the copyright notice and a compressed changelog.
set(TESSALY_DEBIAN_DOC "${CMAKE_INSTALL_DATADIR}/doc/tessaly")
configure_file("${PROJECT_SOURCE_DIR}/resources/debian/changelog.in" "${CMAKE_BINARY_DIR}/debian/changelog" @ONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz"
  COMMAND gzip -9nc "${CMAKE_BINARY_DIR}/debian/changelog" > "${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz"
  DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog"
  COMMENT "Compressing the Debian changelog")
add_custom_target(tessaly_debian_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz")
install(FILES "${PROJECT_SOURCE_DIR}/resources/debian/copyright" "${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz"
        DESTINATION "${TESSALY_DEBIAN_DOC}")
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/debian/tessaly.1.gz"
  COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/resources/debian/tessaly.1" > "${CMAKE_BINARY_DIR}/debian/tessaly.1.gz"
  DEPENDS "${PROJECT_SOURCE_DIR}/resources/debian/tessaly.1"
  COMMENT "Compressing the manual page")
add_custom_target(tessaly_manual_page ALL DEPENDS "${CMAKE_BINARY_DIR}/debian/tessaly.1.gz")
install(FILES "${CMAKE_BINARY_DIR}/debian/tessaly.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_PACKAGE_NAME "tessaly")
set(CPACK_PACKAGE_VENDOR "The Tessaly developers")
set(CPACK_PACKAGE_CONTACT "The Tessaly developers <packages@tessaly.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clipboard history manager with full-text search")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${TESSALY_BUILD_NUMBER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tessaly.example/")
# The summary is the synopsis line; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tessaly watches the clipboard and keeps every text, image and file copy in an
encrypted local database. A tray menu and a keyboard-driven search panel find
clips again (Chinese text also by pinyin and initials), preview them and paste
them back into the program in use. Clips can be synchronised end-to-end
encrypted through a cloud service; privacy rules and text plug-ins are written
in Lua.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the X11 platform plug-in, the image and
# image formats and Qt's own translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
