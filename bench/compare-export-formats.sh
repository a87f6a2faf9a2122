#!/usr/bin/env bash
# Export speed by format: korvalt-render mixing N takes of 60 s (mono, 16-bit, 44100 Hz, all at
# position 0 and volume 255) into WAV, FLAC 16-bit, FLAC 24-bit and Ogg Vorbis, against
# `sox -m` writing the same mix as FLAC. Wall-clock time (the user waits for it), the commands
# taken in turns for several rounds; min, median and max of each and the ratios of the medians
# to our WAV export. Checks that our FLAC decodes to sox's mix, sample for sample. Not part of
# the tests.
#
# usage: bench/compare-export-formats.sh [KORVALT_RENDER] [ROUNDS]
#   KORVALT_RENDER  path of korvalt-render; by default build-release/, then build/ of this tree
#   ROUNDS          rounds, 5 by default
# environment:
#   COMPARE_TRACKS  N, 64 by default
set -eu

# shellcheck source=bench/compare-common.sh
. "$(dirname "$0")/compare-common.sh"

render=${1:-}
rounds=${2:-5}
n=${COMPARE_TRACKS:-64}
render=$(compare_render "$render")
compare_whole_numbers "ROUNDS and COMPARE_TRACKS" "$rounds" "$n"
if ! command -v sox >/dev/null; then
    echo "compare-export-formats: sox is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvalt-export-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

seconds=60
rate=44100
format=(-r "$rate" -c 1 -b 16 -e signed-integer)

# Wall-clock seconds of one command, to the millisecond; its output is discarded.
wall_time() {
    local TIMEFORMAT='%3R' line
    line=$({ time "$@" >/dev/null 2>&1; } 2>&1) || {
        echo "compare-export-formats: failed: $*" >&2
        return 1
    }
    echo "$line"
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

spread() {
    printf '%s/%s/%s' "$(printf '%s\n' "$@" | sort -g | head -n 1)" "$(median "$@")" \
        "$(printf '%s\n' "$@" | sort -g | tail -n 1)"
}

dir=$tmp/song
mkdir -p "$dir/mix.Audio"
sox_inputs=()
{
    printf '<?xml version="1.0" encoding="utf-8"?>\n\n'
    printf '<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4">\n'
    printf '    <tracks>\n'
    for ((i = 0; i < n; i++)); do
        take=$dir/mix.Audio/take$i.wav
        # Amplitude 0.015 of full scale: 64 of them still sum inside the 16-bit range.
        sox -D -n "${format[@]}" "$take" synth "$seconds" sine $((110 + 37 * i)) vol 0.015
        sox_inputs+=(-v 1 "$take")
        printf '        <track name="Track %d" volume="255" pan="0" muted="false">\n' $((i + 1))
        printf '            <segment waveFile="take%d.wav" position="0"/>\n' "$i"
        printf '        </track>\n'
    done
    printf '    </tracks>\n'
    printf '</zelProject>'
} >"$dir/mix.zelproj"
# The takes in the page cache before the first timed run.
cat "$dir"/mix.Audio/*.wav >/dev/null

names=("WAV 16-bit" "FLAC 16-bit" "FLAC 24-bit" "Ogg Vorbis q6" "sox -m to FLAC")
run() { # index
    case $1 in
    0) wall_time "$render" "$dir/mix.zelproj" "$tmp/ours.wav" --length "$seconds" ;;
    1) wall_time "$render" "$dir/mix.zelproj" "$tmp/ours.flac" --length "$seconds" ;;
    2) wall_time "$render" "$dir/mix.zelproj" "$tmp/ours24.flac" --length "$seconds" --bits 24 ;;
    3) wall_time "$render" "$dir/mix.zelproj" "$tmp/ours.ogg" --length "$seconds" ;;
    4) wall_time sox -D -m "${sox_inputs[@]}" "$tmp/sox.flac" ;;
    esac
}
declare -a times0 times1 times2 times3 times4
for ((r = 0; r < rounds; r++)); do
    rm -f "$tmp"/ours* "$tmp"/sox.flac
    for ((k = 0; k < 5; k++)); do
        i=$(((k + r) % 5))
        t=$(run "$i")
        eval "times$i+=(\"\$t\")"
    done
done

echo "korvalt-render: $render"
echo "sox: $(sox --version 2>&1 | sed 's/^.*SoX //')"
echo "$n takes of ${seconds} s, mono 16-bit ${rate} Hz, all at 0, volume 255; ${rounds} rounds"
echo "wall-clock seconds as min/median/max; ratios of the medians to our WAV export"
if cmp -s <(sox -D "$tmp/ours.flac" -t raw -) <(sox -D "$tmp/sox.flac" -t raw -); then
    echo "our FLAC = sox's mix as FLAC, sample for sample"
    status=0
else
    echo "our FLAC DIFFERS from sox's mix"
    status=1
fi
eval "m_wav=\$(median \"\${times0[@]}\")"
for i in 0 1 2 3 4; do
    eval "values=(\"\${times$i[@]}\")"
    m=$(median "${values[@]}")
    awk -v name="${names[$i]}" -v sp="$(spread "${values[@]}")" -v m="$m" -v w="$m_wav" \
        -v n="$n" -v secs="$seconds" 'BEGIN {
        ratio = w > 0 ? sprintf("%.2f x WAV", m / w) : "-"
        speed = m > 0 ? sprintf("%.0f x real time", secs / m) : "-"
        printf "  %-16s %-22s %-12s %s\n", name, sp, ratio, speed }'
done
exit $status
