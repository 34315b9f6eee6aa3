#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# The Debian package on this machine, as a user gets it: installed with
# apt-get (which brings in its dependencies), its files in place (the manual
# page where man finds it), the installed program showing its window under a
# private Xvfb, then purged with nothing of it left behind.  Needs root; changes the system's package
# set (the package's dependencies stay installed).
#
#   installed_test.sh <signal-dtmf_VERSION_ARCH.deb>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <signal-dtmf .deb>" >&2; exit 2; }
DEB=$(realpath "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PACKAGE=signal-dtmf
APP_ID=io.github.signaldtmf.SignalDtmf

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

note() {
    echo "package: $*"
}

installed() {
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$PACKAGE" 2>/dev/null) == installed ]]
}

# Shows the installed program's window under its own Xvfb, in a subshell so
# that the session's clean-up runs when it ends.
check_window() (
    # shellcheck source=../e2e/session.sh
    source "$HERE/../e2e/session.sh"
    command -v xdotool >/dev/null || fail "xdotool is not installed"
    session_init
    session_start_x
    # No sound server: the window needs none to show.
    export PULSE_SERVER=unix:$SESSION_DIR/no-sound-server
    session_start_program /usr/bin/signal-dtmf
    # The desktop matches the window to its launcher entry by its class.
    local class
    class=$(xprop -id "$PROGRAM_WIN" WM_CLASS | sed -n 's/.*, "\(.*\)"$/\1/p')
    grep -qx "StartupWMClass=$class" "/usr/share/applications/$APP_ID.desktop" ||
        fail "the window's class '$class' is not the desktop entry's StartupWMClass"
    xprop -id "$PROGRAM_WIN" _NET_WM_ICON | grep -q '_NET_WM_ICON(CARDINAL)' ||
        fail "the window shows no icon"
)

# A failed run does not leave the package installed.
purge_after_failure() {
    local status=$?
    if ((status != 0)) && dpkg-query -W "$PACKAGE" >/dev/null 2>&1; then
        note "purging $PACKAGE after the failure"
        apt-get purge -y -qq "$PACKAGE" >/dev/null 2>&1 || true
    fi
    return "$status"
}

((EUID == 0)) || fail "installing a package needs root"
[[ -f $DEB ]] || fail "no package at $1"
[[ $(dpkg-deb -f "$DEB" Package) == "$PACKAGE" ]] || fail "$DEB is not the $PACKAGE package"

export DEBIAN_FRONTEND=noninteractive
if installed || dpkg-query -W "$PACKAGE" >/dev/null 2>&1; then
    note "purging the $PACKAGE already on this machine first"
    apt-get purge -y -qq "$PACKAGE" >/dev/null || fail "cannot purge the $PACKAGE already installed"
fi
[[ ! -e /usr/bin/signal-dtmf ]] ||
    fail "/usr/bin/signal-dtmf exists but belongs to no package; remove it first"

trap purge_after_failure EXIT
note "installing $(basename "$DEB")"
apt-get install -y -qq "$DEB" >/dev/null || fail "apt-get could not install $DEB"
installed || fail "apt-get ran, but $PACKAGE is not installed"

mapfile -t listed < <(dpkg -L "$PACKAGE")
for path in /usr/bin/signal-dtmf \
    "/usr/share/applications/$APP_ID.desktop" \
    "/usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" \
    "/usr/share/icons/hicolor/48x48/apps/$APP_ID.png" \
    "/usr/share/metainfo/$APP_ID.metainfo.xml" \
    /usr/share/man/man1/signal-dtmf.1.gz \
    /usr/share/doc/signal-dtmf/copyright \
    /usr/share/doc/signal-dtmf/changelog.Debian.gz \
    /usr/share/lintian/overrides/signal-dtmf; do
    printf '%s\n' "${listed[@]}" | grep -qxF "$path" || fail "the package does not list $path"
    [[ -f $path ]] || fail "$path is listed but not installed"
done
[[ $(man -w signal-dtmf 2>/dev/null) == /usr/share/man/man1/signal-dtmf.1.gz ]] ||
    fail "man does not find the installed manual page"
depends=$(dpkg-query -W -f='${Depends}' "$PACKAGE")
for library in libqt6widgets6 libpulse0; do
    [[ $depends == *"$library "* ]] || fail "the package does not depend on $library: $depends"
done
note "installed: ${#listed[@]} paths; depends on $depends"

check_window || fail "the installed program did not show its window as it should"
note "the installed program showed its window"

apt-get purge -y -qq "$PACKAGE" >/dev/null || fail "apt-get could not purge $PACKAGE"
! dpkg-query -W "$PACKAGE" >/dev/null 2>&1 || fail "dpkg still knows $PACKAGE after the purge"

# Every file must be gone; a directory may stay only while another package
# owns it.
left=()
for path in "${listed[@]}"; do
    [[ $path == /. ]] && continue
    if [[ -d $path && ! -L $path ]]; then
        [[ -e $path ]] && ! dpkg -S "$path" >/dev/null 2>&1 && left+=("$path/")
    elif [[ -e $path || -L $path ]]; then
        left+=("$path")
    fi
done
((${#left[@]} == 0)) || fail "left behind after the purge: ${left[*]}"
note "purged; nothing of it is left"
