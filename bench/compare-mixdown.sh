#!/usr/bin/env bash
# Side by side: korvalt-render against sox -m and ecasound, mixing N = 8, 32 and 64 takes of
# 60 s (mono, 16-bit, 44100 Hz) all at position 0 and volume 255. Runs the three alternately for
# several rounds, prints the CPU time (user + system; min, median and max) of each, the ratios
# of the medians and the track-seconds mixed per CPU-second, and checks that our output is
# sox's, sample for sample. For scale it also times cat reading the takes to /dev/null: the cost
# of reading the audio once and nothing else. Slow (about a minute); not part of the tests.
#
# usage: bench/compare-mixdown.sh [KORVALT_RENDER] [ROUNDS]
#   KORVALT_RENDER  path of korvalt-render; by default build-release/, then build/ of this tree
#   ROUNDS          rounds per N, 5 by default
# environment:
#   COMPARE_TRACKS  the values of N, "8 32 64" by default
#   COMPARE_CPU     a CPU number: every command runs on that one core (taskset)
#   COMPARE_BEFORE  another korvalt-render (an older build) to run alongside in the same rounds
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
render=${1:-}
rounds=${2:-5}
if [ -z "$render" ]; then
    for candidate in "$here/build-release/app/render/korvalt-render" \
        "$here/build/app/render/korvalt-render"; do
        if [ -x "$candidate" ]; then
            render=$candidate
            break
        fi
    done
fi
if [ -z "$render" ] || [ ! -x "$render" ]; then
    echo "compare-mixdown: korvalt-render not found; build it or give its path" >&2
    exit 2
fi
case $rounds in
'' | *[!0-9]* | 0)
    echo "compare-mixdown: ROUNDS must be a whole number above 0" >&2
    exit 2
    ;;
esac
counts=${COMPARE_TRACKS:-8 32 64}
for n in $counts; do
    case $n in
    '' | *[!0-9]* | 0)
        echo "compare-mixdown: COMPARE_TRACKS must hold whole numbers above 0" >&2
        exit 2
        ;;
    esac
done
before=${COMPARE_BEFORE:-}
if [ -n "$before" ] && [ ! -x "$before" ]; then
    echo "compare-mixdown: COMPARE_BEFORE is not an executable: $before" >&2
    exit 2
fi
if [ -n "${COMPARE_CPU:-}" ]; then
    if ! command -v taskset >/dev/null; then
        echo "compare-mixdown: COMPARE_CPU needs taskset (util-linux)" >&2
        exit 2
    fi
    # The script itself moves to the core, so the commands inherit it without an extra exec
    # that their CPU time would include.
    if ! taskset -pc "$COMPARE_CPU" $$ >/dev/null; then
        echo "compare-mixdown: cannot run on CPU $COMPARE_CPU" >&2
        exit 2
    fi
fi
for tool in sox ecasound; do
    if ! command -v "$tool" >/dev/null; then
        echo "compare-mixdown: $tool is not installed (scripts/setup.sh installs it)" >&2
        exit 2
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvalt-compare-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

seconds=60
rate=44100
format=(-r "$rate" -c 1 -b 16 -e signed-integer)

# CPU seconds (user + system) of one command, to the millisecond; its output is discarded.
cpu_time() {
    local TIMEFORMAT='%3U %3S' line
    line=$({ time "$@" >/dev/null 2>&1; } 2>&1) || {
        echo "compare-mixdown: failed: $*" >&2
        return 1
    }
    awk -v t="$line" 'BEGIN { split(t, p, " "); printf "%.3f\n", p[1] + p[2] }'
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# "min/median/max" of the values.
spread() {
    printf '%s/%s/%s' "$(printf '%s\n' "$@" | sort -g | head -n 1)" "$(median "$@")" \
        "$(printf '%s\n' "$@" | sort -g | tail -n 1)"
}

raw() {
    sox -D "$1" -t raw -
}

echo "korvalt-render: $render"
if [ -n "$before" ]; then
    echo "before:         $before"
fi
echo "sox: $(sox --version 2>&1 | sed 's/^.*SoX //')   ecasound: $(ecasound --version | head -n 1 | sed 's/^ecasound //')"
echo "takes of ${seconds} s, mono 16-bit ${rate} Hz, all at 0, volume 255; ${rounds} rounds; CPU = user + sys"
if [ -n "${COMPARE_CPU:-}" ]; then
    echo "every command on CPU $COMPARE_CPU"
fi
echo "CPU seconds as min/median/max; ratios of the medians; track-s/CPU-s of ours at the median"
echo

status=0
for n in $counts; do
    dir=$tmp/n$n
    mkdir -p "$dir/mix.Audio"
    sox_inputs=()
    eca_inputs=()
    take_files=()
    {
        printf '<?xml version="1.0" encoding="utf-8"?>\n\n'
        printf '<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4">\n'
        printf '    <tracks>\n'
        for ((i = 0; i < n; i++)); do
            take=$dir/mix.Audio/take$i.wav
            # Amplitude 0.015 of full scale: 64 of them still sum inside the 16-bit range.
            sox -D -n "${format[@]}" "$take" synth "$seconds" sine $((110 + 37 * i)) vol 0.015
            sox_inputs+=(-v 1 "$take")
            take_files+=("$take")
            eca_inputs+=(-a:$((i + 1)) -i:"$take")
            printf '        <track name="Track %d" volume="255" pan="0" muted="false">\n' $((i + 1))
            printf '            <segment waveFile="take%d.wav" position="0"/>\n' "$i"
            printf '        </track>\n'
        done
        printf '    </tracks>\n'
        printf '</zelProject>'
    } >"$dir/mix.zelproj"

    ours=()
    reads=()
    old=()
    theirs_sox=()
    theirs_eca=()
    tools=4
    if [ -n "$before" ]; then
        tools=5
    fi
    for ((r = 0; r < rounds; r++)); do
        rm -f "$dir/ours.wav" "$dir/old.wav" "$dir/sox.wav" "$dir/eca.wav"
        # The order turns each round, so that none always runs first.
        for ((k = 0; k < tools; k++)); do
            case $(((k + r) % tools)) in
            0) ours+=("$(cpu_time "$render" "$dir/mix.zelproj" "$dir/ours.wav" --length "$seconds")") ;;
            1) theirs_sox+=("$(cpu_time sox -D -m "${sox_inputs[@]}" "$dir/sox.wav")") ;;
            2) theirs_eca+=("$(cpu_time ecasound -q -z:mixmode,sum -f:s16_le,1,$rate \
                "${eca_inputs[@]}" -a:all -f:s16_le,1,$rate -o:"$dir/eca.wav")") ;;
            3) reads+=("$(cpu_time cat "${take_files[@]}")") ;;
            4) old+=("$(cpu_time "$before" "$dir/mix.zelproj" "$dir/old.wav" --length "$seconds")") ;;
            esac
        done
    done

    m_ours=$(median "${ours[@]}")
    m_sox=$(median "${theirs_sox[@]}")
    m_eca=$(median "${theirs_eca[@]}")
    if cmp -s <(raw "$dir/ours.wav") <(raw "$dir/sox.wav"); then
        verdict="ours = sox"
    else
        verdict="ours DIFFERS from sox"
        status=1
    fi
    if cmp -s <(raw "$dir/eca.wav") <(raw "$dir/sox.wav"); then
        verdict="$verdict, ecasound = sox"
    else
        verdict="$verdict, ecasound differs from sox"
    fi
    echo "N = $n: $verdict"
    row() { # name, median, spread
        awk -v name="$1" -v m="$2" -v sp="$3" -v o="$m_ours" -v n="$n" -v secs="$seconds" 'BEGIN {
            ratio = o > 0 ? sprintf("%.2f x ours", m / o) : "-"
            rate = m > 0 ? sprintf("%.0f track-s/CPU-s", n * secs / m) : "-"
            printf "  %-15s %-22s %-14s %s\n", name, sp, ratio, rate }'
    }
    row korvalt-render "$m_ours" "$(spread "${ours[@]}")"
    if [ -n "$before" ]; then
        row before "$(median "${old[@]}")" "$(spread "${old[@]}")"
        if ! cmp -s <(raw "$dir/old.wav") <(raw "$dir/ours.wav"); then
            echo "  before's output DIFFERS from ours"
            status=1
        fi
    fi
    row "sox -m" "$m_sox" "$(spread "${theirs_sox[@]}")"
    row ecasound "$m_eca" "$(spread "${theirs_eca[@]}")"
    row "cat (reads)" "$(median "${reads[@]}")" "$(spread "${reads[@]}")"
    rm -rf "$dir"
done
exit $status
