# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# The Debian package, built with `cpack` in the build directory:
# signal-dtmf_<version>_<arch>.deb, installing under /usr.  Its dependencies
# are found by dpkg-shlibdeps from the libraries the program really links.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME signal-dtmf)
set(CPACK_PACKAGE_CONTACT "The signal-dtmf developers <signaldtmf@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
"A small desktop tool that sounds telephone signal tones through the
computer's sound output: a sixteen-key DTMF keypad, a field whose digit
string plays as a sequence, and a sine tone of any frequency, once or
repeated until stopped. It is meant for testing phone lines, IVR menus and
DTMF decoders. The interface is in Russian.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The Debian revision is that of the changelog's latest entry, which must be
# for the project's version.
set(debian_changelog ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
file(STRINGS ${debian_changelog} latest_entry LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
if(NOT latest_entry MATCHES "^${CPACK_PACKAGE_NAME} \\(${version_pattern}-([0-9]+)\\) ")
    message(FATAL_ERROR "The latest entry of ${debian_changelog} is not for version "
        "${PROJECT_VERSION}: ${latest_entry}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_changelog})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond what dpkg-shlibdeps finds: the font the window is laid out for, in
# pixels, and the icon theme the launcher's icon goes into.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The package's own files: the machine-readable copyright file, the
# changelog and the lintian overrides.  They belong to the package, not to an
# install from source, so only cpack installs them.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in debian/copyright @ONLY)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${debian_changelog} ${changelog_gz}
    DEPENDS ${debian_changelog}
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
add_custom_target(signal-dtmf-debian-changelog ALL DEPENDS ${changelog_gz})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright ${changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)
# The lintian tags that do not apply to this package, each with the reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME ${CPACK_PACKAGE_NAME}
    COMPONENT debian EXCLUDE_FROM_ALL)
# One package of every component, the one above included.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)

include(CPack)
