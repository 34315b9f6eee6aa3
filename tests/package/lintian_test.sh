#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# The Debian package as Debian's own checker sees it: lintian must report no
# error and no warning.  A tag may be overridden only in the package's
# overrides file, each override under a comment that says why the tag does
# not apply.
#
#   lintian_test.sh <signal-dtmf_VERSION_ARCH.deb>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <signal-dtmf .deb>" >&2; exit 2; }
DEB=$1
PACKAGE=signal-dtmf

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

command -v lintian >/dev/null || fail "lintian is not installed (apt-get install lintian)"
[[ -f $DEB ]] || fail "no package at $DEB"

overrides=$(dpkg-deb --fsys-tarfile "$DEB" |
    tar -xO "./usr/share/lintian/overrides/$PACKAGE" 2>/dev/null) || overrides=
# lintian's rule: an override's justification is the block of comment lines
# right above it.
awk '
    /^[ \t]*$/ { justified = 0; next }
    /^[ \t]*#/ { justified = 1; next }
    !justified { print "line " NR ": " $0; bad = 1 }
    END { exit bad }
' <<<"$overrides" >&2 || fail "an override without a comment that says why the tag does not apply"

# The overridden tags are shown with their comments, and the informational
# ones too.  lintian's own --fail-on would count an overridden warning as
# one when the overrides are shown, so its tags are read instead.
report=$(lintian --display-info --show-overrides --fail-on none "$DEB" 2>&1) ||
    { echo "$report" >&2; fail "lintian could not check $DEB"; }
grep -v '^running with root privileges' <<<"$report" || true
if grep -qE '^[EW]: ' <<<"$report"; then
    fail "lintian reports $(grep -c '^E: ' <<<"$report") error(s) and $(grep -c '^W: ' <<<"$report") warning(s)"
fi
echo "lintian: no error and no warning; $(grep -c '^O: ' <<<"$report") tag(s) overridden"
