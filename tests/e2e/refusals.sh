# shellcheck shell=bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# The command line's refusals and failures, read from refusals.tsv beside
# this file: each by name, with the one exit status the program ends with
# and the pattern of the one line it writes on standard error.  Source this
# file after session.sh (it reports through `fail`), then judge a run with
#
#   refusal_judge WHAT STATUS STDERR NAME [VALUE...]
#
# which fails (naming the run WHAT) unless the run ended with NAME's
# status and its standard error, the file STDERR, is exactly one line:
# "signal-dtmf: ", then what NAME's pattern matches whole, its groups being
# the VALUEs in order, one for each.  A VALUE is a bash glob: a plain
# string matches itself, "*" anything (for text the test cannot know, such
# as a temporary folder's name).

#
# A test row names its refusal's VALUEs, then "--", then the program's
# options; `refusal_split_row WHAT ARGS...` sets ROW_VALUES and
# ROW_OPTIONS from ARGS, and fails (naming WHAT) without the "--".

declare -A REFUSAL_STATUS=() REFUSAL_PATTERN=()

refusal_split_row() {
    local what=$1
    shift
    ROW_VALUES=()
    while (($#)) && [[ $1 != -- ]]; do
        ROW_VALUES+=("$1")
        shift
    done
    (($#)) || fail "$what: no -- before the options"
    ROW_OPTIONS=("${@:2}")
}

# Reads the table, refusing one that could not judge anything: a name
# twice, a status that is not one number, a pattern that is not anchored
# at both ends or not an ERE at all.
refusals_load() {
    local table=$1 name status pattern extra line=0
    [[ -r $table ]] || fail "cannot read $table"
    while IFS=$'\t' read -r name status pattern extra || [[ -n $name ]]; do
        ((++line))
        [[ -z $name || $name == '#'* ]] && continue
        local where="$table:$line ($name)"
        [[ $name =~ ^[a-z][a-z0-9-]*$ ]] || fail "$where: the name is not a short lower-case word"
        [[ ! -v REFUSAL_STATUS[$name] ]] || fail "$where: the name comes twice"
        [[ $status =~ ^[0-9]+$ ]] || fail "$where: the status '$status' is not one number"
        [[ -z $extra ]] || fail "$where: more than three columns"
        [[ $pattern == '^'*'$' ]] || fail "$where: the pattern is not anchored at both ends: $pattern"
        # [[ =~ ]] ends with status 2 for a pattern that is no ERE.
        # shellcheck disable=SC2319 # that status is the one wanted
        [[ '' =~ $pattern ]] || (($? != 2)) || fail "$where: the pattern is not an ERE: $pattern"
        REFUSAL_STATUS[$name]=$status
        REFUSAL_PATTERN[$name]=$pattern
    done <"$table"
    ((${#REFUSAL_STATUS[@]} > 0)) || fail "$table lists no refusal"
}

refusal_judge() {
    local what=$1 status=$2 stderr=$3 name=$4
    shift 4
    [[ -v REFUSAL_STATUS[$name] ]] || fail "$what: no refusal '$name' in refusals.tsv"
    local want=${REFUSAL_STATUS[$name]} pattern=${REFUSAL_PATTERN[$name]} line lines
    line=$(cat "$stderr")
    lines=$(wc -l <"$stderr")
    ((status == want)) || fail "$what: status $status, expected $want ($name): $line"
    ((lines == 1)) || fail "$what: $lines lines on standard error, expected one ($name): $line"
    [[ $line == "signal-dtmf: "* ]] || fail "$what: the line does not start with 'signal-dtmf: ': $line"
    local said=${line#signal-dtmf: }
    [[ $said =~ $pattern ]] || fail "$what: the line is not $name, $pattern: $line"
    local parts=("${BASH_REMATCH[@]:1}")
    ((${#parts[@]} == $#)) ||
        fail "$what: $name has ${#parts[@]} varying parts, the row gives values for $#"
    local i=0 value
    for value; do
        # shellcheck disable=SC2053 # the value is a glob on purpose
        [[ ${parts[i]} == $value ]] ||
            fail "$what: $name's part $((i + 1)) is '${parts[i]}', expected '$value': $line"
        ((++i))
    done
}

refusals_load "$(dirname "${BASH_SOURCE[0]}")/refusals.tsv"
