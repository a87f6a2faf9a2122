#!/usr/bin/env bash
# Side by side: the first mixdown of a song of many takes (the output not there yet) against
# the same mixdown again (the output there, replaced). N tracks of M segments, each segment a
# take of its own of 0.5 s (mono, 16-bit, 44100 Hz), one after the other. The two kinds of run
# alternate for several rounds, each timed by korvalt_run_timed; prints the wall clock and CPU
# of each as min/median/max and the ratio of the medians, first / again. With strace installed
# it also counts the system calls of one run of each kind. Not a test.
#
# usage: bench/compare-first-mixdown.sh [KORVALT_RENDER] [ROUNDS]
#   KORVALT_RENDER  path of korvalt-render; by default build-release/, then build/ of this tree
#   ROUNDS          runs of each kind, 7 by default
# environment:
#   COMPARE_TRACKS    N, 64 by default
#   COMPARE_SEGMENTS  M, 100 by default
#   COMPARE_TIMER     korvalt_run_timed; by default the one of KORVALT_RENDER's build
set -eu

# shellcheck source=bench/compare-common.sh
. "$(dirname "$0")/compare-common.sh"

render=${1:-}
rounds=${2:-7}
render=$(compare_render "$render")
tracks=${COMPARE_TRACKS:-64}
segments=${COMPARE_SEGMENTS:-100}
compare_whole_numbers "ROUNDS, COMPARE_TRACKS and COMPARE_SEGMENTS" "$rounds" "$tracks" "$segments"
timer=$(compare_timer "$render")
if ! command -v sox >/dev/null; then
    echo "compare-first-mixdown: sox is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvalt-first-mixdown-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/song.Audio"
sox -D -n -r 44100 -c 1 -b 16 -e signed-integer "$tmp/one.wav" synth 0.5 sine 220 vol 0.01
{
    printf '<?xml version="1.0" encoding="utf-8"?>\n\n'
    printf '<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4">\n'
    printf '    <tracks>\n'
    for ((t = 0; t < tracks; t++)); do
        names=()
        printf '        <track name="Track %d" volume="255" pan="0" muted="false">\n' $((t + 1))
        for ((s = 0; s < segments; s++)); do
            name=$(printf 'zel%04X%04X.wav' "$t" "$s")
            names+=("$tmp/song.Audio/$name")
            printf '            <segment waveFile="%s" position="%d"/>\n' "$name" $((s * 48000))
        done
        printf '        </track>\n'
        # One process writes the track's takes.
        tee "${names[@]}" <"$tmp/one.wav" >/dev/null
    done
    printf '    </tracks>\n'
    printf '</zelProject>'
} >"$tmp/song.zelproj"
cat "$tmp"/song.Audio/* >/dev/null # into the page cache

echo "korvalt-render: $render"
echo "$tracks tracks x $segments segments, a take each ($((tracks * segments)) takes of 0.5 s)," \
    "$rounds rounds"
echo "load: $(uptime | sed 's/.*load average/load average/')"
: >"$tmp/first"
: >"$tmp/again"
"$render" "$tmp/song.zelproj" "$tmp/out.wav" >/dev/null 2>&1 # warm-up
for ((r = 0; r < rounds; r++)); do
    for kind in first again; do
        [ "$kind" = first ] && rm -f "$tmp/out.wav"
        "$timer" "$render" "$tmp/song.zelproj" "$tmp/out.wav" >>"$tmp/$kind"
    done
done
median() {
    sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
spread() { # file, column
    awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 }
        END { printf "%s/%s/%s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
printf '  %-8s %-22s %s\n' "" "wall s" "CPU s"
for kind in first again; do
    printf '  %-8s %-22s %s\n' "$kind" "$(spread "$tmp/$kind" 1)" "$(spread "$tmp/$kind" 2)"
done
awk -v f="$(awk '{ print $1 }' "$tmp/first" | median)" \
    -v a="$(awk '{ print $1 }' "$tmp/again" | median)" \
    'BEGIN { printf "  first / again, wall clock medians: %.2f x\n", f / a }'
if command -v strace >/dev/null; then
    for kind in first again; do
        [ "$kind" = first ] && rm -f "$tmp/out.wav"
        strace -f -c -o "$tmp/strace-$kind" "$render" "$tmp/song.zelproj" "$tmp/out.wav" \
            >/dev/null 2>&1
        calls=$(awk '$NF == "total" { print $(NF - 2) }' "$tmp/strace-$kind")
        top=$(awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { print $NF "=" ($5 ~ /^[0-9]+$/ ? $4 : $4) }' \
            "$tmp/strace-$kind" | head -n 6 | tr '\n' ' ')
        echo "  $kind: $calls system calls ($(awk -v c="$calls" -v n=$((tracks * segments)) \
            'BEGIN { printf "%.1f", c / n }') a take); most: $top"
    done
fi
