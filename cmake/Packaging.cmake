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

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond what dpkg-shlibdeps finds: the font the window is laid out for, in
# pixels, and the icon theme the launcher's icon goes into.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
