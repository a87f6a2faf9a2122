#!/bin/sh
# Builds the fuzz targets in their own build folder and runs each for a bounded time.
# Usage: tests/fuzz/run-fuzzers.sh SECONDS [WORKERS]
#   SECONDS  time per target; WORKERS  parallel fuzzing processes per target (default 1).
# Needs clang++ with libFuzzer (Debian: clang, libclang-rt-14-dev) and sox for the WAV seeds.
# The build folder is $KORVALT_FUZZ_BUILD (default build-fuzz); corpora grow in it across
# runs, findings land in its artifacts/ folder. Exits non-zero when a target finds anything.
set -eu

seconds=${1:?usage: run-fuzzers.sh SECONDS [WORKERS]}
workers=${2:-1}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVALT_FUZZ_BUILD:-$root/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

cmake -S "$root" -B "$build" -DKORVALT_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/project" "$seeds/wave" "$seeds/journal" "$build/artifacts"
"$build/tests/fuzz/korvalt_fuzz_seeds" "$seeds"
cp "$root"/tests/fuzz/corpus/project/* "$seeds/project/"
cp "$root"/tests/fuzz/corpus/journal/* "$seeds/journal/"

# WAV files made by another program: accepted layouts and many that the reader must refuse.
if command -v sox >/dev/null 2>&1; then
    n=0
    for spec in "-r 44100 -b 16 -e signed -c 1" "-r 22050 -b 16 -e signed -c 1" \
        "-r 11025 -b 8 -e unsigned -c 1" "-r 44100 -b 8 -e unsigned -c 1" \
        "-r 8000 -b 16 -e signed -c 1" "-r 48000 -b 16 -e signed -c 1" \
        "-r 44100 -b 16 -e signed -c 2" "-r 44100 -b 24 -e signed -c 1" \
        "-r 44100 -b 32 -e signed -c 1" "-r 44100 -b 32 -e float -c 1" \
        "-r 11025 -b 8 -e u-law -c 1" "-r 11025 -b 8 -e a-law -c 1" \
        "-r 22050 -b 4 -e ima-adpcm -c 1"; do
        n=$((n + 1))
        # shellcheck disable=SC2086
        sox -D -n $spec "$seeds/wave/sox-$n.wav" synth 0.005 sine 440 2>/dev/null || true
        # shellcheck disable=SC2086
        sox -D -n -t wavpcm $spec "$seeds/wave/sox-pcm-$n.wav" synth 0.005 sine 440 \
            2>/dev/null || true
    done
    sox -D -n -r 44100 -b 16 -c 1 --comment "a LIST chunk before the samples" \
        "$seeds/wave/sox-comment.wav" synth 0.002 sine 440
    sox -D -n -r 44100 -b 16 -c 1 "$seeds/wave/sox-empty.wav" trim 0 0 2>/dev/null || true
else
    echo "run-fuzzers.sh: sox is not installed, so the WAV seeds are only our own" >&2
fi

# The fuzzers' scratch folders, in memory where the host has /dev/shm.
scratch_base=/dev/shm
[ -w "$scratch_base" ] || scratch_base=$build
export KORVALT_FUZZ_TMP
KORVALT_FUZZ_TMP=$(mktemp -d "$scratch_base/korvalt-fuzz-run.XXXXXX")
trap 'rm -rf "$KORVALT_FUZZ_TMP"' EXIT

status=0
run() {
    target=$1
    shift
    live=$build/corpus/$target
    mkdir -p "$live"
    echo "== $target: $seconds s, $workers worker(s)"
    log=$build/$target.log
    if "$build/tests/fuzz/korvalt_fuzz_$target" -max_total_time="$seconds" -timeout=10 \
        -fork="$workers" -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
        "$@" "$live" "$seeds/$target" >"$log" 2>&1; then
        grep -E '^#[0-9]+' "$log" | tail -n 1
    else
        status=1
        echo "$target found a fault; see $log and $build/artifacts/" >&2
        tail -n 40 "$log" >&2
    fi
}

# Long enough for an attribute that spans many of the reader's old 64 KiB pieces.
run project -max_len=262144 -dict="$root/tests/fuzz/project.dict"
run wave -max_len=4096
run journal -max_len=4096
exit $status
