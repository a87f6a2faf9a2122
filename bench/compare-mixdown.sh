#!/usr/bin/env bash
# Side by side: korvalt-render against sox -m and ecasound, mixing N = 8, 32 and 64 takes of
# 60 s (mono, 16-bit, 44100 Hz) all at position 0 and volume 255, each at 0.96/N of full scale
# so that their sum never clips, whatever N. Ours runs with each thread count of
# COMPARE_THREADS (--threads, or "default" for none). Runs them all alternately for several
# rounds, prints the wall clock and the CPU time (user + system) of each as min/median/max, how
# many times faster than sox -m each is by the wall clock, its CPU against cat's and the
# track-seconds mixed per CPU-second, and checks that our output is the same for every thread
# count and is sox's, sample for sample. For scale it times cat reading the takes to
# /dev/null: the cost of reading the audio once and nothing else; for a run of ours on K
# threads the CPU is set against cat split over K processes at once ("cat x K", each reading
# every K-th take), what reading alone costs on as many cores. Every command is timed by
# korvalt_run_timed (bench/RunTimed.cpp), which starts the processes itself and waits for them,
# so that no shell's forks count against any of them. Slow (about a minute); not a test.
#
# usage: bench/compare-mixdown.sh [KORVALT_RENDER] [ROUNDS]
#   KORVALT_RENDER  path of korvalt-render; by default build-release/, then build/ of this tree
#   ROUNDS          rounds per N, 5 by default
# environment:
#   COMPARE_TRACKS  the values of N, "8 32 64" by default
#   COMPARE_SECONDS the takes' length in seconds, 60 by default
#   COMPARE_THREADS the thread counts of ours, "1 2 4 8" by default; "default" runs it without
#                   --threads (one thread per core, at most 4, fewer for little to mix)
#   COMPARE_CPU     a CPU number: every command runs on that one core (taskset)
#   COMPARE_BEFORE  another korvalt-render (an older build, run without --threads) to run
#                   alongside in the same rounds
#   COMPARE_BEFORE_THREADS  the threads that build takes by default, for its CPU against cat
#                   split as many ways; 1 by default
#   COMPARE_TIMER   korvalt_run_timed; by default the one of KORVALT_RENDER's build
set -eu

# shellcheck source=bench/compare-common.sh
. "$(dirname "$0")/compare-common.sh"

render=${1:-}
rounds=${2:-5}
render=$(compare_render "$render")
compare_whole_numbers ROUNDS "$rounds"
counts=${COMPARE_TRACKS:-8 32 64}
for n in $counts; do
    case $n in
    '' | *[!0-9]* | 0)
        echo "compare-mixdown: COMPARE_TRACKS must hold whole numbers above 0" >&2
        exit 2
        ;;
    esac
done
threads=${COMPARE_THREADS:-1 2 4 8}
for t in $threads; do
    case $t in
    default) ;;
    '' | *[!0-9]* | 0)
        echo "compare-mixdown: COMPARE_THREADS must hold whole numbers above 0 or \"default\"" >&2
        exit 2
        ;;
    esac
done
seconds=${COMPARE_SECONDS:-60}
case $seconds in
'' | *[!0-9]* | 0)
    echo "compare-mixdown: COMPARE_SECONDS must be a whole number above 0" >&2
    exit 2
    ;;
esac
timer=$(compare_timer "$render")
before=${COMPARE_BEFORE:-}
before_threads=${COMPARE_BEFORE_THREADS:-1}
case $before_threads in
'' | *[!0-9]* | 0)
    echo "compare-mixdown: COMPARE_BEFORE_THREADS must be a whole number above 0" >&2
    exit 2
    ;;
esac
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

rate=44100
format=(-r "$rate" -c 1 -b 16 -e signed-integer)

# "WALL CPU" of one command in seconds, to the millisecond (CPU = user + system); its output
# is discarded.
timed() {
    "$timer" "$@" || {
        echo "compare-mixdown: failed: $*" >&2
        return 1
    }
}

# "WALL CPU" of reading the files (after the first argument, a count) with that many cat
# processes at once, each taking every count-th file.
parallel_cat() {
    local count=$1 j k
    shift
    local files=("$@") command=()
    for ((j = 0; j < count; j++)); do
        [ $j -gt 0 ] && command+=(--and)
        command+=(cat)
        for ((k = j; k < ${#files[@]}; k += count)); do
            command+=("${files[$k]}")
        done
    done
    timed "${command[@]}"
}

# The threads korvalt-render takes by default for N takes of the length: one per core, at most
# 4, and one per 2^23 frames to mix at least (ParallelMixdown's rule).
default_threads() {
    local n=$1 cores
    cores=$(nproc)
    awk -v n="$n" -v s="$seconds" -v r="$rate" -v c="$cores" 'BEGIN {
        t = int(n * s * r / 8388608); if (t < 1) t = 1; if (t > 4) t = 4; if (t > c) t = c
        print t }'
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

echo "korvalt-render: $render (threads: $threads)"
if [ -n "$before" ]; then
    echo "before:         $before"
fi
echo "sox: $(sox --version 2>&1 | sed 's/^.*SoX //')   ecasound: $(ecasound --version | head -n 1 | sed 's/^ecasound //')"
echo "takes of ${seconds} s, mono 16-bit ${rate} Hz, all at 0, volume 255; ${rounds} rounds; CPU = user + sys"
echo "load: $(uptime | sed 's/.*load average/load average/')"
if [ -n "${COMPARE_CPU:-}" ]; then
    echo "every command on CPU $COMPARE_CPU"
fi
echo "seconds as min/median/max; ratios of the medians; track-s/CPU-s at the median"
echo

# The tools of a round: ours at each thread count, then the others; the cat splits are added
# for each N, as the default's thread count depends on it.
base_tools=()
for t in $threads; do
    base_tools+=("ours:$t")
done
base_tools+=(sox eca cat)
if [ -n "$before" ]; then
    base_tools+=(before)
fi

# Every figure goes to $tmp/times/TOOL as one "WALL CPU" line per round.
column() { # file, 1 = wall or 2 = CPU
    awk -v c="$2" '{ print $c }' "$1"
}

status=0
for n in $counts; do
    # Reading alone on as many processes as each run of ours has threads.
    tools=("${base_tools[@]}")
    splits=""
    all_threads=$threads
    [ -n "$before" ] && all_threads="$threads $before_threads"
    for t in $all_threads; do
        [ "$t" = default ] && t=$(default_threads "$n")
        case " $splits " in
        *" $t "*) ;;
        *) [ "$t" -gt 1 ] && splits="$splits $t" && tools+=("cats:$t") ;;
        esac
    done
    dir=$tmp/n$n
    mkdir -p "$dir/mix.Audio"
    rm -rf "$tmp/times"
    mkdir -p "$tmp/times"
    sox_inputs=()
    eca_inputs=()
    take_files=()
    {
        printf '<?xml version="1.0" encoding="utf-8"?>\n\n'
        printf '<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4">\n'
        printf '    <tracks>\n'
        for ((i = 0; i < n; i++)); do
            take=$dir/mix.Audio/take$i.wav
            # 0.96/N of full scale each: their sum stays inside the 16-bit range.
            sox -D -n "${format[@]}" "$take" synth "$seconds" sine $((110 + 37 * i)) \
                vol "$(awk -v n="$n" 'BEGIN { printf "%.6f", 0.96 / n }')"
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

    count=${#tools[@]}
    for ((r = 0; r < rounds; r++)); do
        rm -f "$dir"/*.wav
        # The order turns each round, so that none always runs first.
        for ((k = 0; k < count; k++)); do
            tool=${tools[$(((k + r) % count))]}
            case $tool in
            ours:default) timed "$render" "$dir/mix.zelproj" "$dir/ours-default.wav" \
                --length "$seconds" ;;
            ours:*) timed "$render" "$dir/mix.zelproj" "$dir/ours-${tool#ours:}.wav" \
                --length "$seconds" --threads "${tool#ours:}" ;;
            sox) timed sox -D -m "${sox_inputs[@]}" "$dir/sox.wav" ;;
            eca) timed ecasound -q -z:mixmode,sum -f:s16_le,1,$rate "${eca_inputs[@]}" \
                -a:all -f:s16_le,1,$rate -o:"$dir/eca.wav" ;;
            cat) timed cat "${take_files[@]}" ;;
            cats:*) parallel_cat "${tool#cats:}" "${take_files[@]}" ;;
            before) timed "$before" "$dir/mix.zelproj" "$dir/old.wav" --length "$seconds" ;;
            esac >>"$tmp/times/$tool"
        done
    done

    verdicts=()
    for t in $threads; do
        if ! cmp -s <(raw "$dir/ours-$t.wav") <(raw "$dir/sox.wav"); then
            verdicts+=("ours with $t DIFFERS from sox")
            status=1
        fi
    done
    if [ ${#verdicts[@]} -eq 0 ]; then
        verdicts+=("ours = sox at every thread count")
    fi
    if [ -n "$before" ] && ! cmp -s <(raw "$dir/old.wav") <(raw "$dir/sox.wav"); then
        verdicts+=("before DIFFERS from sox")
        status=1
    fi
    if cmp -s <(raw "$dir/eca.wav") <(raw "$dir/sox.wav"); then
        verdicts+=("ecasound = sox")
    else
        verdicts+=("ecasound differs from sox")
    fi
    line="N = $n: ${verdicts[0]}"
    for ((v = 1; v < ${#verdicts[@]}; v++)); do
        line="$line, ${verdicts[$v]}"
    done
    echo "$line"
    m_sox_wall=$(median $(column "$tmp/times/sox" 1))
    echo "  the default takes $(default_threads "$n") threads; CPU / cat: against cat x as many"
    printf '  %-16s %-20s %-20s %-15s %-13s %s\n' "" "wall s" "CPU s" "sox wall /" "CPU / cat" "track-s/CPU-s"
    for tool in "${tools[@]}"; do
        # The cat to compare with: split over as many processes as the row's threads.
        k=1
        case $tool in
        ours:default) k=$(default_threads "$n") ;;
        ours:*) k=${tool#ours:} ;;
        before) k=$before_threads ;;
        esac
        if [ "$k" -gt 1 ]; then
            m_cat_cpu=$(median $(column "$tmp/times/cats:$k" 2))
        else
            m_cat_cpu=$(median $(column "$tmp/times/cat" 2))
        fi
        case $tool in
        ours:*) name="korvalt ${tool#ours:}" ;;
        sox) name="sox -m" ;;
        eca) name=ecasound ;;
        cat) name="cat (reads)" ;;
        cats:*) name="cat x ${tool#cats:}" ;;
        before) name=before ;;
        esac
        walls=($(column "$tmp/times/$tool" 1))
        cpus=($(column "$tmp/times/$tool" 2))
        awk -v name="$name" -v w="$(median "${walls[@]}")" -v c="$(median "${cpus[@]}")" \
            -v ws="$(spread "${walls[@]}")" -v cs="$(spread "${cpus[@]}")" -v sw="$m_sox_wall" \
            -v cc="$m_cat_cpu" -v n="$n" -v secs="$seconds" 'BEGIN {
            faster = w > 0 ? sprintf("%.1f x", sw / w) : "-"
            bycat = cc > 0 ? sprintf("%.2f x", c / cc) : "-"
            rate = c > 0 ? sprintf("%.0f", n * secs / c) : "-"
            printf "  %-16s %-20s %-20s %-15s %-13s %s\n", name, ws, cs, faster, bycat, rate }'
    done
    rm -rf "$dir"
done
exit $status
