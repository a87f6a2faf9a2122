#!/bin/sh
# Where overdubs over a click track land on a PulseAudio null-sink loopback (output played into
# the sink, input from its monitor), before and after korvalt-latency --store, for each rate and
# latency given. A private server in a folder of its own; with LOAD=1 a parallel build of the
# tree (LOAD_JOBS jobs, all cores by default) loads the machine meanwhile.
#
#     bench/measure-overdubs.sh BUILD_DIR [RATE:LATENCY_MS:COUNT_IN ...]
set -eu
build=$(cd "$1" && pwd)
shift
cases=${*:-"44100:0:0 44100:50:0 22050:0:0 22050:50:0"}
work=$(mktemp -d /tmp/korvalt-overdubs-XXXXXX)
loader=
trap 'kill $parec $daemon 2>/dev/null; [ -n "$loader" ] && kill -- -$loader 2>/dev/null; sleep 1; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/state" "$work/run"
chmod 700 "$work/home" "$work/state" "$work/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export PULSE_RUNTIME_PATH="$work/run" PULSE_STATE_PATH="$work/state"
export PULSE_SERVER="unix:$work/run/native" PULSE_COOKIE="$work/state/cookie"
cat > "$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/run/native
load-module module-null-sink sink_name=korvalt_sink rate=44100 channels=2
set-default-sink korvalt_sink
set-default-source korvalt_sink.monitor
PA
pulseaudio -n -F "$work/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --realtime=no --high-priority=no --no-cpu-limit=yes > "$work/pulse.log" 2>&1 &
daemon=$!
for _ in $(seq 100); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
parec -d korvalt_sink.monitor --latency-msec=20 --raw > /dev/null 2>&1 &
parec=$!
if [ "${LOAD:-0}" = 1 ]; then
    src=$(cd "$(dirname "$0")/.." && pwd)
    # A process group of its own, so that the build goes with it at the end.
    setsid sh -c "cmake -S '$src' -B '$work/load' -DKORVALT_BUILD_TESTS=OFF > /dev/null &&
        while :; do cmake --build '$work/load' -j ${LOAD_JOBS:-$(nproc)} --clean-first \
            > /dev/null 2>&1; done" &
    loader=$!
    sleep 20
fi
for c in $cases; do
    rate=${c%%:*}; rest=${c#*:}; latency=${rest%%:*}; countin=${rest#*:}
    echo "== $rate Hz, latency $latency ms, count-in $countin"
    rm -rf "$XDG_CONFIG_HOME"
    "$build/bench/korvalt_bench_overdub_offsets" --setup "$rate" "$latency" "$countin"
    echo "-- before calibrating"
    "$build/bench/korvalt_bench_overdub_offsets" 10
    "$build/app/latency/korvalt-latency" --store || true
    echo "-- after korvalt-latency --store"
    "$build/bench/korvalt_bench_overdub_offsets" 10
done
