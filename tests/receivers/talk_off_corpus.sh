#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# The talk-off corpus: real recordings that hold no DTMF digit, speech and
# music, taken from Debian packages and made into one 8,000 Hz mono 16-bit
# WAV file per part.  Nothing of it is kept in the source tree: the
# packages are fetched with `apt-get download` (nothing is installed) into
# a cache, and a part already in the cache is not made again.
# docs/talk-off-corpus.md says what each part holds and under which licence.
#
#   talk_off_corpus.sh CACHE_DIR [PART...]   makes the parts (all of them
#                                            unless named) and prints their
#                                            files, one a line
#   talk_off_corpus.sh --list                prints each part's name and
#                                            kind (speech, music, mixed)
#
# Beside each PART.wav lies PART.sources: one line per piece of it, its
# start and length in seconds and the file it came from (package/path), so
# that a digit heard at some time can be traced to its recording.
#
# The cache holds debs/ (the packages, 414 MB for all parts) and parts/
# (the WAV files, 450 MB).  A part is made once: after changing how a part
# is made, remove it (and the quick part, if cut from it) from parts/.
# The sources are decoded by sox, the MP3 files that sox cannot read by
# ffmpeg.  Needs apt-get, dpkg-deb, sox, and ffmpeg for the asc-music part.
set -euo pipefail

# Which files of which package make each part, in C-locale order of their
# paths; a part of several rows takes each row's files in turn.
#   part  kind  package  folder in the package  file name pattern  [file left out]
PARTS="
asterisk-core-sounds-en-wav speech asterisk-core-sounds-en-wav usr/share/asterisk/sounds *.wav
asterisk-core-sounds-es-wav speech asterisk-core-sounds-es-wav usr/share/asterisk/sounds *.wav
asterisk-core-sounds-fr-wav speech asterisk-core-sounds-fr-wav usr/share/asterisk/sounds *.wav
asterisk-core-sounds-it-wav speech asterisk-core-sounds-it-wav usr/share/asterisk/sounds *.wav
asterisk-core-sounds-ru-wav speech asterisk-core-sounds-ru-wav usr/share/asterisk/sounds *.wav
asterisk-prompt-fr-armelle  speech asterisk-prompt-fr-armelle  usr/share/asterisk/sounds *.gsm
asterisk-prompt-es-co       speech asterisk-prompt-es-co       usr/share/asterisk/sounds *.gsm
baresip-core                speech baresip-core                usr/share/baresip notfound.wav
baresip-core                speech baresip-core                usr/share/baresip error.wav
baresip-core                speech baresip-core                usr/share/baresip ring.wav
klettres-data               speech klettres-data               usr/share/klettres *.ogg
asterisk-moh-opsound-wav    music  asterisk-moh-opsound-wav    usr/share/asterisk/moh *.wav
wesnoth-1.16-music          music  wesnoth-1.16-music          usr/share/games/wesnoth/1.16/data/core/music *.ogg
drascula-music              music  drascula-music              usr/share/scummvm/drascula/audio *.ogg
singularity-music           music  singularity-music           usr/share/games/singularity/music *.ogg
asc-music                   music  asc-music                   usr/share/games/asc/music *.mp3
lmms-common-instruments     music  lmms-common                 usr/share/lmms/samples/instruments *.ogg harpsichord01.ogg
lmms-common-instruments     music  lmms-common                 usr/share/lmms/samples/latin *.ogg
"
# baresip-core's other sounds are left out: busy, ringback, callwaiting and
# message are call-progress tones and a beep, neither speech nor music, and
# sound0-9, soundstar and soundroute are the keypad's own DTMF digits.
# lmms-common's harpsichord01.ogg is Vorbis inside a WAV header, which
# neither sox nor ffmpeg decodes.

# The quick part, for CI: the first minutes of a few parts, speech in a
# woman's and a man's voice and a SIP phone's prompts, music on hold and a
# game's score, about six minutes from 88 MB of packages.
#   part  start  length (- to the end), in seconds
QUICK="
asterisk-core-sounds-en-wav 0 60
asterisk-core-sounds-it-wav 0 120
baresip-core                0 -
asterisk-moh-opsound-wav    0 90
drascula-music              0 90
"

usage() {
    echo "usage: $0 CACHE_DIR [PART...]" >&2
    echo "       $0 --list" >&2
    exit 2
}

all_parts() {
    awk 'NF { if (!seen[$1]++) print $1 }' <<<"$PARTS"
    echo quick
}

if [[ ${1:-} == --list ]]; then
    [[ $# -eq 1 ]] || usage
    awk 'NF { if (!seen[$1]++) print $1 "\t" $2 }' <<<"$PARTS"
    printf 'quick\tmixed\n'
    exit 0
fi
[[ $# -ge 1 ]] || usage
CACHE=$1
shift
wanted=("$@")
mapfile -t known < <(all_parts)
((${#wanted[@]})) || wanted=("${known[@]}")
for part in "${wanted[@]}"; do
    [[ " ${known[*]} " == *" $part "* ]] || { echo "$0: no part named $part (see --list)" >&2; exit 2; }
done

for tool in apt-get dpkg-deb sox soxi; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done

mkdir -p "$CACHE/debs" "$CACHE/parts"
work=$(mktemp -d "${TMPDIR:-/tmp}/talk-off-corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT

quick_sources() {
    awk 'NF { print $1 }' <<<"$QUICK"
}

# The parts to make: those asked for that are not in the cache, and the
# parts that a missing quick part is cut from.
missing=()
for part in "${wanted[@]}"; do
    [[ -f $CACHE/parts/$part.wav ]] && continue
    if [[ $part == quick ]]; then
        for source in $(quick_sources); do
            [[ -f $CACHE/parts/$source.wav ]] || missing+=("$source")
        done
    fi
    missing+=("$part")
done
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk 'NF && !seen[$0]++')

deb_of() {
    compgen -G "$CACHE/debs/${1}_*.deb" | head -n 1
}

# Every package the missing parts need and the cache lacks, fetched in one
# go into a folder apt's download user may write to.
packages=()
for part in "${missing[@]}"; do
    [[ $part == quick ]] && continue
    while read -r package; do
        [[ -n $(deb_of "$package") ]] || packages+=("$package")
    done < <(awk -v p="$part" '$1 == p { print $3 }' <<<"$PARTS")
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk 'NF && !seen[$0]++')
if ((${#packages[@]})); then
    mkdir "$work/download"
    chmod 0777 "$work/download"
    if ! (cd "$work/download" && apt-get download -q "${packages[@]}") >"$work/apt.log" 2>&1; then
        cat "$work/apt.log" >&2
        echo "$0: apt-get download ${packages[*]} failed (has apt-get update been run?)" >&2
        exit 1
    fi
    mv "$work"/download/*.deb "$CACHE/debs/"
fi

# Extracts a package once per run, into the temp dir; prints its root.
unpacked() {
    local root=$work/unpacked/$1 deb
    if [[ ! -d $root ]]; then
        deb=$(deb_of "$1")
        [[ -n $deb ]] || { echo "$0: $1 is not in $CACHE/debs" >&2; return 1; }
        mkdir -p "$root"
        dpkg-deb -x "$deb" "$root"
    fi
    printf '%s\n' "$root"
}

# One source file as 8,000 Hz mono 16-bit raw samples, added to the file
# $2: by sox where it can read the file, by ffmpeg where it cannot.
# Several channels are averaged; no dither, so that the same sources give
# the same samples.
append_raw() {
    local size
    size=$(stat -c %s "$2")
    sox -V1 -D "$1" -t raw -e signed-integer -b 16 -c 1 -r 8000 - 2>/dev/null >>"$2" && return
    truncate -s "$size" "$2"
    if ! command -v ffmpeg >/dev/null; then
        echo "$0: sox cannot read $1, and ffmpeg is not installed" >&2
        return 1
    fi
    ffmpeg -nostdin -v error -i "$1" -ac 1 -ar 8000 -f s16le - >>"$2"
}

# A piece's line in a sources list: start and length in seconds, from the
# raw file's sizes in bytes before and after it.
source_line() {
    printf '%d.%03d\t%d.%03d\t%s\n' $(($1 / 16000)) $(($1 % 16000 / 16)) \
        $((($2 - $1) / 16000)) $((($2 - $1) % 16000 / 16)) "$3"
}

# Writes a part's WAV and sources list from its raw samples and pieces;
# the WAV last, by a rename, so that a WAV in the cache is a whole part.
finish_part() {
    local part=$1 raw=$2 sources=$3
    [[ -s $raw ]] || { echo "$0: $part came out empty" >&2; return 1; }
    mv "$sources" "$CACHE/parts/$part.sources"
    sox -V1 -t raw -e signed-integer -b 16 -c 1 -r 8000 "$raw" "$work/$part.wav"
    mv "$work/$part.wav" "$CACHE/parts/$part.wav"
    rm -f "$raw"
}

# Adds a row's files to the part, in order.  Where sox reads every file
# and knows its length, each run of files of one rate and channel count
# goes through one sox, and a file's start in the part is placed by its
# share of the run's samples; otherwise the files are converted one by one.
append_files() {
    local dir=$1 label=$2 raw=$3 sources=$4
    shift 4
    local files=("$@") file rates channels samples lengths i j k start frames total share offset size
    if ! lengths=$(cd "$dir" && soxi -s "${files[@]}" 2>/dev/null) || grep -qx 0 <<<"$lengths"; then
        for file in "${files[@]}"; do
            offset=$(stat -c %s "$raw")
            append_raw "$dir/$file" "$raw"
            source_line "$offset" "$(stat -c %s "$raw")" "$label/$file" >>"$sources"
        done
        return
    fi
    mapfile -t rates < <(cd "$dir" && soxi -r "${files[@]}")
    mapfile -t channels < <(cd "$dir" && soxi -c "${files[@]}")
    mapfile -t samples <<<"$lengths"
    for ((i = 0; i < ${#files[@]}; i = j + 1)); do
        for ((j = i; j + 1 < ${#files[@]}; j++)); do
            [[ ${rates[j + 1]} == "${rates[i]}" && ${channels[j + 1]} == "${channels[i]}" ]] || break
        done
        start=$(stat -c %s "$raw")
        (cd "$dir" && sox -V1 -D "${files[@]:i:j-i+1}" -t raw -e signed-integer -b 16 -c 1 -r 8000 -) >>"$raw"
        frames=$((($(stat -c %s "$raw") - start) / 2))
        total=0
        for ((k = i; k <= j; k++)); do total=$((total + samples[k])); done
        share=0
        for ((k = i; k <= j; k++)); do
            offset=$((start + 2 * (frames * share / total)))
            share=$((share + samples[k]))
            size=$((start + 2 * (frames * share / total)))
            source_line "$offset" "$size" "$label/${files[k]}" >>"$sources"
        done
    done
}

make_part() {
    local part=$1 raw=$work/$1.raw sources=$work/$1.sources
    local package folder pattern skip root files
    : >"$raw"
    : >"$sources"
    while read -r _ _ package folder pattern skip; do
        root=$(unpacked "$package")
        [[ -d $root/$folder ]] || { echo "$0: $package has no $folder" >&2; return 1; }
        mapfile -t files < <(cd "$root/$folder" &&
            find . -type f -name "$pattern" ! -name "${skip:-}" -printf '%P\n' | LC_ALL=C sort)
        ((${#files[@]})) || { echo "$0: $package has no $pattern in $folder" >&2; return 1; }
        append_files "$root/$folder" "$package/$folder" "$raw" "$sources" "${files[@]}"
    done < <(awk -v p="$part" '$1 == p' <<<"$PARTS")
    finish_part "$part" "$raw" "$sources"
}

# The quick part is cut from the parts' WAV files; its sources list is
# theirs, clipped to each cut and moved to where the cut lands.
make_quick() {
    local raw=$work/quick.raw sources=$work/quick.sources
    local part start length offset=0 trim
    : >"$raw"
    : >"$sources"
    while read -r part start length; do
        trim=(trim "$start")
        [[ $length == - ]] || trim+=("$length")
        sox -V1 "$CACHE/parts/$part.wav" -t raw - "${trim[@]}" >>"$raw"
        awk -F '\t' -v start="$start" -v len="$length" -v offset="$offset" '
            {
                end = len == "-" ? 1e12 : start + len
                from = $1 > start ? $1 : start
                to = $1 + $2 < end ? $1 + $2 : end
                if (to > from)
                    printf "%.3f\t%.3f\t%s\n", offset + from - start, to - from, $3
            }' "$CACHE/parts/$part.sources" >>"$sources"
        offset=$(awk -v b="$(stat -c %s "$raw")" 'BEGIN { printf "%.3f", b / 16000 }')
    done < <(awk 'NF' <<<"$QUICK")
    finish_part quick "$raw" "$sources"
}

for part in "${missing[@]}"; do
    if [[ $part == quick ]]; then
        make_quick
    else
        make_part "$part"
    fi
done

for part in "${wanted[@]}"; do
    printf '%s\n' "$CACHE/parts/$part.wav"
done
