# Install rules and the Debian package of the program, on Linux only.
#
# Only the program is installed, never the tools, the tests or the benchmarks: the executable, its
# icon in the hicolor theme (the scalable SVG and a 256 px PNG made from it at build time with
# rsvg-convert), the desktop entry, the AppStream metainfo, a manual page and, in the package's doc
# folder, the copyright file and the changelog. Every file is named after the application id.
# `cpack -G DEB` in a build folder then makes the .deb; scripts/package does the whole Release build.
if(NOT (UNIX AND NOT APPLE) OR CMAKE_CROSSCOMPILING)
  return()
endif()

include(GNUInstallDirs)

set(QD_APP_ID com.quendrel.Downloader)
set(QD_PACKAGE_NAME quendrel-downloader)
set(QD_PACKAGE_MAINTAINER "Quendrel Developers <dev@quendrel.example>")
set(QD_PACKAGE_HOMEPAGE "https://www.quendrel.example/")
set(QD_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QD_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

# The newest release in the metainfo and in the changelog is the project's version.
file(READ ${QD_PACKAGING_DIR}/${QD_APP_ID}.metainfo.xml qd_metainfo)
if(NOT qd_metainfo MATCHES "<release version=\"([^\"]+)\" date=\"([0-9]+-[0-9]+-[0-9]+)\"")
  message(FATAL_ERROR "packaging/${QD_APP_ID}.metainfo.xml has no <release version=... date=...>")
endif()
set(QD_RELEASE_VERSION ${CMAKE_MATCH_1})
set(QD_RELEASE_DATE ${CMAKE_MATCH_2})
file(STRINGS ${QD_PACKAGING_DIR}/changelog qd_changelog_top LIMIT_COUNT 1)
if(NOT QD_RELEASE_VERSION STREQUAL PROJECT_VERSION OR NOT qd_changelog_top MATCHES
                                                       "^${QD_PACKAGE_NAME} \\(([^)]+)\\)"
   OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The project's version is ${PROJECT_VERSION}: add a release of that version at the top of "
                      "packaging/${QD_APP_ID}.metainfo.xml and of packaging/changelog")
endif()

# Files made at build time: the PNG icon and the gzipped manual page and changelog (gzip -n: no name
# and no time stamp inside, so that the package does not change from one build to the next).
find_program(QD_RSVG_CONVERT rsvg-convert)
set(QD_PACKAGE_FILES ${QD_PACKAGING_OUT}/QuendrelDownloader.1.gz ${QD_PACKAGING_OUT}/changelog.gz)
configure_file(${QD_PACKAGING_DIR}/QuendrelDownloader.1.in ${QD_PACKAGING_OUT}/QuendrelDownloader.1 @ONLY)
add_custom_command(
  OUTPUT ${QD_PACKAGING_OUT}/QuendrelDownloader.1.gz
  COMMAND gzip -9nkf ${QD_PACKAGING_OUT}/QuendrelDownloader.1
  DEPENDS ${QD_PACKAGING_OUT}/QuendrelDownloader.1
  COMMENT "Compressing the manual page")
add_custom_command(
  OUTPUT ${QD_PACKAGING_OUT}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${QD_PACKAGING_DIR}/changelog ${QD_PACKAGING_OUT}/changelog
  COMMAND gzip -9nf ${QD_PACKAGING_OUT}/changelog
  DEPENDS ${QD_PACKAGING_DIR}/changelog
  COMMENT "Compressing the changelog")
if(QD_RSVG_CONVERT)
  add_custom_command(
    OUTPUT ${QD_PACKAGING_OUT}/${QD_APP_ID}.png
    COMMAND ${QD_RSVG_CONVERT} --width 256 --height 256 --output ${QD_PACKAGING_OUT}/${QD_APP_ID}.png
            ${PROJECT_SOURCE_DIR}/resources/mainicon.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/mainicon.svg
    COMMENT "Drawing the 256 px icon")
  list(APPEND QD_PACKAGE_FILES ${QD_PACKAGING_OUT}/${QD_APP_ID}.png)
else()
  message(WARNING "rsvg-convert (Debian package librsvg2-bin) was not found: the 256 px icon is left out of "
                  "the install; scripts/install-deps installs it")
endif()
add_custom_target(qd_package_files ALL DEPENDS ${QD_PACKAGE_FILES})

install(TARGETS QuendrelDownloader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QD_PACKAGING_DIR}/${QD_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QD_PACKAGING_DIR}/${QD_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/mainicon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QD_APP_ID}.svg)
if(QD_RSVG_CONVERT)
  install(FILES ${QD_PACKAGING_OUT}/${QD_APP_ID}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()
install(FILES ${QD_PACKAGING_OUT}/QuendrelDownloader.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QD_PACKAGING_DIR}/copyright ${QD_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QD_PACKAGE_NAME})

# The Debian package. Depends comes from the libraries the executable links (dpkg-shlibdeps). The
# Qt plugins the program loads at run time (the SVG icon engine) and the fonts it prefers are not
# linked, so they are recommended: without them the program still runs, with a plainer look.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QD_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Quendrel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QD_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "downloader and installer of the Quendrel printing software demo")
set(CPACK_PACKAGE_DESCRIPTION
    "Quendrel Downloader fetches the list of builds from the Quendrel update server
and shows the demo builds made for the computer's processor. It downloads the
chosen installer with live progress and transfer rate, optionally saves a copy,
runs the installer, waits for it to finish, removes the download and closes.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QD_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QD_PACKAGE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6svg6, fonts-liberation2 | fonts-dejavu-core")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
