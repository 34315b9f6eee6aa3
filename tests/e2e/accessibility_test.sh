#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the window as a screen reader sees it through AT-SPI:
# the real program under a private Xvfb and a private session bus, on which
# the accessibility bus starts on demand.  The window is the one "frame",
# named by its title; the two panels are "panel"s with their names; no
# object is a "filler"; and every control is there, with its name.
#
#   accessibility_test.sh <signal-dtmf>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <signal-dtmf>" >&2; exit 2; }
# A private session bus for the whole test, so that nothing of the
# desktop's is asked or changed.
if [[ -z ${ACCESSIBILITY_TEST_BUS:-} ]]; then
    command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is not installed (apt-get install dbus-daemon)" >&2; exit 1; }
    exec env ACCESSIBILITY_TEST_BUS=1 dbus-run-session -- bash "$0" "$@"
fi
PROGRAM=$(realpath "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"

command -v gdbus >/dev/null || fail "gdbus is not installed (apt-get install libglib2.0-bin)"
[[ -x /usr/libexec/at-spi-bus-launcher ]] || fail "at-spi2-core is not installed"

session_init
session_start_x
# No sound server: the window needs none to show.
export PULSE_SERVER=unix:$SESSION_DIR/no-sound-server
# Without a screen reader running, the toolkit would not offer the window.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
A11Y_BUS=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null | sed -E "s/^\('(.*)',\)$/\1/") ||
    fail "the accessibility bus did not start"
session_start_program "$PROGRAM"

# call BUS PATH INTERFACE.METHOD [ARGS...]
call() {
    local bus=$1 path=$2 method=$3; shift 3
    gdbus call --address "$A11Y_BUS" --dest "$bus" --object-path "$path" --method "$method" "$@"
}
# The object paths a gdbus reply lists.
paths() { grep -oE "'/org/a11y/atspi/accessible/[^']+'" | tr -d "'"; }

# The program's connection on the accessibility bus, once it has registered.
APP=
deadline=$((SECONDS + 10))
while [[ -z $APP ]]; do
    ((SECONDS < deadline)) || fail "the program did not appear on the accessibility bus within 10 s"
    for bus in $(call org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
        org.a11y.atspi.Accessible.GetChildren | grep -oE "':[0-9.]+'" | tr -d "'"); do
        name=$(call "$bus" /org/a11y/atspi/accessible/root org.freedesktop.DBus.Properties.Get \
            org.a11y.atspi.Accessible Name 2>/dev/null || true)
        [[ $name == *"'signal-dtmf'"* ]] && APP=$bus
    done
    [[ -n $APP ]] || sleep 0.2
done

# One line per object under the application, depth first: depth, role, name.
walk() {
    local path=$1 depth=$2 role name child
    role=$(call "$APP" "$path" org.a11y.atspi.Accessible.GetRoleName | sed -E "s/^\('(.*)',\)$/\1/")
    name=$(call "$APP" "$path" org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name |
        sed -E "s/^\(<'(.*)'>,\)$/\1/")
    printf '%d\t%s\t%s\n' "$depth" "$role" "$name"
    for child in $(call "$APP" "$path" org.a11y.atspi.Accessible.GetChildren | paths); do
        walk "$child" $((depth + 1))
    done
}
walk /org/a11y/atspi/accessible/root 0 >"$SESSION_DIR/tree.tsv"
sed 's/^/  /' "$SESSION_DIR/tree.tsv"

# expect_object DEPTH ROLE NAME
expect_object() {
    grep -qxF "$1"$'\t'"$2"$'\t'"$3" "$SESSION_DIR/tree.tsv" ||
        fail "no $2 named '$3' at depth $1"
}
expect_object 0 application signal-dtmf
expect_object 1 frame "$SESSION_MAIN_TITLE"
expect_object 2 panel "Клавиатура DTMF"
expect_object 2 panel "Тон"
expect_object 3 "push button" "Цифра 5"
expect_object 3 "push button" "Вывести"
frames=$(awk -F'\t' '$2 == "frame"' "$SESSION_DIR/tree.tsv" | wc -l)
((frames == 1)) || fail "$frames objects are frames; only the window should be"
fillers=$(awk -F'\t' '$2 == "filler"' "$SESSION_DIR/tree.tsv" | wc -l)
((fillers == 0)) || fail "$fillers objects are fillers"
objects=$(($(wc -l <"$SESSION_DIR/tree.tsv") - 1))
((objects == 31)) || fail "$objects objects under the application, expected 31 (the window, 24 controls, 4 labels, 2 panels)"
note "all checks passed"
