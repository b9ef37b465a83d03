# `make package`: a Debian package of what cmake/install.cmake installs, under /usr; for the
# Windows build (`make package-windows`), a zip of labequip.exe, the READMEs and the licence.
# Included from the top-level CMakeLists.txt after cmake/install.cmake.
set(LABEQUIP_MAINTAINER "labequip developers <labequip-developers@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

set(CPACK_PACKAGE_NAME labequip)
set(CPACK_PACKAGE_VENDOR "the labequip authors")
set(CPACK_PACKAGE_CONTACT "${LABEQUIP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "equipment register of a laboratory, kept at a text console")
# The long description, as Debian shows it below the summary: lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [=[
labequip keeps the register of a laboratory's devices: number, kind, name,
price, date of purchase, scrapping, damage and its handling. A numbered
Chinese menu lists, enters, changes, counts and finds devices, on a UTF-8 or
a GBK terminal. The register is one file, saved so that a crash, a full disk
or a signal never leaves it half written; its export and import commands move
it to and from a spreadsheet as CSV.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # labequip_1.0.0-1_amd64.deb: name, upstream version, Debian revision, architecture.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The labels' text is set in a Chinese font; pango takes another where it is missing, and the
  # command names the characters no font has.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-cjk)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LABEQUIP_MAINTAINER}")

  # What Debian asks of a package beyond the installed files: a copyright file, a gzipped
  # changelog and gzipped manual pages. cmake/debian/dress.cmake adds them to CPack's staging
  # tree just before it is packed (CPACK_PRE_BUILD_SCRIPTS: CMake 3.19 or later).
  set(LABEQUIP_DEBIAN_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  # The changelog's date: now, or SOURCE_DATE_EPOCH where it is set for a reproducible build.
  string(TIMESTAMP LABEQUIP_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  # The copyright file takes its holder and terms from LICENSE: the terms as a paragraph, each
  # line indented by a blank and an empty line written " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
  set(LABEQUIP_COPYRIGHT "${CMAKE_MATCH_1}")
  string(FIND "${licence}" "Permission" terms_start)
  string(SUBSTRING "${licence}" ${terms_start} -1 terms)
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  set(LABEQUIP_LICENSE_TEXT " ${terms}")
  set(LABEQUIP_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${LABEQUIP_DEBIAN_DIR}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${LABEQUIP_DEBIAN_DIR}/changelog.Debian @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
                 ${LABEQUIP_DEBIAN_DIR}/lintian-overrides/labequip COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/dress.cmake.in ${LABEQUIP_DEBIAN_DIR}/dress.cmake @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${LABEQUIP_DEBIAN_DIR}/dress.cmake)
endif()

include(CPack)
