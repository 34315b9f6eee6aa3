#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# What `cmake --install` puts under the prefix: the program, its sound
# module in a folder of its own, its launcher entry, its icon in two forms, its metainfo and its manual page, each where
# desktops, software centres and man look for it, and nothing else.  The
# entry must name the installed program and icon, the metainfo must validate
# together with the entry it launches, the rendered icon must be 48 px, and
# the manual page must render without a warning and cover every option.
#
#   install_layout.sh <build dir> <application id>
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <build dir> <application id>" >&2; exit 2; }
build=$1
id=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in appstreamcli desktop-file-validate identify man; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

root=$(mktemp -d "${TMPDIR:-/tmp}/signal-dtmf-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install failed"

libexecdir=$(sed -n 's/^CMAKE_INSTALL_LIBEXECDIR:PATH=//p' "$build/CMakeCache.txt")
[[ -n $libexecdir ]] || fail "no CMAKE_INSTALL_LIBEXECDIR in $build/CMakeCache.txt"
expected="usr/bin/signal-dtmf
usr/$libexecdir/signal-dtmf/libsignal-dtmf-cli.so
usr/$libexecdir/signal-dtmf/libsignal-dtmf-sound.so
usr/share/applications/$id.desktop
usr/share/icons/hicolor/48x48/apps/$id.png
usr/share/icons/hicolor/scalable/apps/$id.svg
usr/share/man/man1/signal-dtmf.1.gz
usr/share/metainfo/$id.metainfo.xml"
installed=$(cd "$root" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)
if [[ $installed != "$(LC_ALL=C sort <<<"$expected")" ]]; then
    diff <(LC_ALL=C sort <<<"$expected") <(echo "$installed") >&2 || true
    fail "the installed files differ from the expected ones (- expected, + installed)"
fi
[[ -x $root/usr/bin/signal-dtmf ]] || fail "usr/bin/signal-dtmf is not executable"

entry=$root/usr/share/applications/$id.desktop
desktop-file-validate "$entry" || fail "the installed desktop entry does not validate"
grep -qx "Exec=signal-dtmf" "$entry" || fail "the desktop entry does not start signal-dtmf"
grep -qx "Icon=$id" "$entry" || fail "the desktop entry does not name the icon $id"

size=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/48x48/apps/$id.png")
[[ $size == 48x48 ]] || fail "the 48x48 icon is $size"

manpage=$root/usr/share/man/man1/signal-dtmf.1.gz
gzip -t "$manpage" || fail "the manual page is not a whole gzip file"
# groff's warnings are faults of the page: an unknown request, a character
# it cannot draw, a line it cannot break.
warnings=$(man --warnings -E UTF-8 -l -Tutf8 "$manpage" 2>&1 >/dev/null) ||
    fail "man cannot render the manual page"
[[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
page=$(MANWIDTH=100 man -E UTF-8 -l "$manpage" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "THE SOUND FILE" "EXIT STATUS" ENVIRONMENT \
    EXAMPLES; do
    grep -qx "$section" <<<"$page" || fail "the manual page has no section $section"
done
for option in --digits --tone --repeat --duration --volume --output --format --on --level --battery \
    --decode --listen --json --explain --help --version; do
    grep -qE -- "^ *(-[a-z], )?$option\>" <<<"$page" || fail "the manual page does not describe $option"
done
for variable in PULSE_SERVER PULSE_SINK; do
    grep -q "^ *$variable\>" <<<"$page" || fail "the manual page does not describe $variable"
done

appstreamcli validate-tree --strict --no-net --explain "$root" ||
    fail "the installed metainfo does not validate with its desktop entry"
echo "install layout: ok"
