#!/usr/bin/env bash
# The fixed cost of a korvalt-render run: how long `--help` and the WAV mixdown of a song of one
# take of 1 s take (wall clock and CPU, each run timed by korvalt_run_timed), and which shared
# libraries the dynamic loader loads for them and for a FLAC mixdown (LD_DEBUG=files). With
# COMPARE_BEFORE, that build's runs alternate with ours and the medians are set side by side.
# Not a test.
#
# usage: bench/compare-render-start.sh [KORVALT_RENDER] [ROUNDS]
#   KORVALT_RENDER  path of korvalt-render; by default build-release/, then build/ of this tree
#   ROUNDS          runs of each, 31 by default
# environment:
#   COMPARE_BEFORE  another korvalt-render (an older build) to run alongside in the same rounds
#   COMPARE_TIMER   korvalt_run_timed; by default the one of KORVALT_RENDER's build
set -eu

# shellcheck source=bench/compare-common.sh
. "$(dirname "$0")/compare-common.sh"

render=${1:-}
rounds=${2:-31}
render=$(compare_render "$render")
compare_whole_numbers ROUNDS "$rounds"
timer=$(compare_timer "$render")
before=${COMPARE_BEFORE:-}
if [ -n "$before" ] && [ ! -x "$before" ]; then
    echo "compare-render-start: COMPARE_BEFORE is not an executable: $before" >&2
    exit 2
fi
if ! command -v sox >/dev/null; then
    echo "compare-render-start: sox is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvalt-render-start-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/song.Audio"
sox -D -n -r 44100 -c 1 -b 16 -e signed-integer "$tmp/song.Audio/zel0001.wav" synth 1 sine 220 \
    vol 0.1
printf '<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4"><tracks><track name="a"><segment waveFile="zel0001.wav" position="0"/></track></tracks></zelProject>' \
    >"$tmp/song.zelproj"

programs=(ours)
[ -n "$before" ] && programs=(before ours)
path_of() { [ "$1" = before ] && echo "$before" || echo "$render"; }

echo "korvalt-render: $render"
[ -n "$before" ] && echo "before:         $before"
echo "load: $(uptime | sed 's/.*load average/load average/'); $rounds rounds"
for program in "${programs[@]}"; do
    p=$(path_of "$program")
    for kind in help wav flac; do
        case $kind in
        help) args=(--help) ;;
        wav) args=("$tmp/song.zelproj" "$tmp/out.wav") ;;
        flac) args=("$tmp/song.zelproj" "$tmp/out.flac") ;;
        esac
        libraries=$(LD_DEBUG=files "$p" "${args[@]}" 2>&1 >/dev/null |
            sed -n 's/.*file=\([^ ]*\) .*/\1/p' | sort -u)
        echo "$program $kind: $(echo "$libraries" | wc -l) libraries loaded:" $libraries
    done
done
for ((r = 0; r < rounds; r++)); do
    for program in "${programs[@]}"; do
        p=$(path_of "$program")
        "$timer" "$p" --help >>"$tmp/$program-help"
        "$timer" "$p" "$tmp/song.zelproj" "$tmp/out.wav" >>"$tmp/$program-wav"
    done
done
median() { # file, column
    awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
printf '\n  %-8s %-6s %10s %10s\n' program run "wall ms" "CPU ms"
for program in "${programs[@]}"; do
    for kind in help wav; do
        printf '  %-8s %-6s %10.1f %10.1f\n' "$program" "$kind" \
            "$(awk -v v="$(median "$tmp/$program-$kind" 1)" 'BEGIN { print v * 1000 }')" \
            "$(awk -v v="$(median "$tmp/$program-$kind" 2)" 'BEGIN { print v * 1000 }')"
    done
done
