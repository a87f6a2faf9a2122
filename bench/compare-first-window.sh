#!/usr/bin/env bash
# Side by side: how long Korvalt takes to show its first window with no sound server and with a
# PulseAudio server running (a private one with a null sink, as the round-trip tests start), on
# an X server of its own (Xvfb). Each run starts in a home of its own; with the settings stored
# the first window is the project chooser, on a first run it is the first-run message, and with
# a song given on the command line (the settings stored) it is that song's window. Runs
# without and with the server alternate, after one warm-up run of each; prints every figure,
# the median of each and the ratio with/without. The figure is what the program itself reports
# with KORVALT_STARTUP_TIMING set to the launch's time (date +%s%N, to the microsecond): from
# the launch to the first window's show event.
# Each run is left going for 3 s after its first window before it is ended, so that the device
# scan, which now follows the window, is never cut off inside PortAudio: a process killed while
# JACK's client library holds the lock of its metadata store (/dev/shm/jack_db-UID) leaves it
# locked, and every later PortAudio start on the machine then waits for it for ever.
#
# usage: bench/compare-first-window.sh [KORVALT] [ROUNDS]
#   KORVALT  path of korvalt; by default build-release/, then build-bench/, then build/ of this tree
#   ROUNDS   runs of each kind, 5 by default
# environment:
#   COMPARE_BEFORE  another korvalt (an older build) to run alongside in the same rounds
#   COMPARE_CASES   any of "stored" (settings stored), "fresh" (a first run) and "song" (a
#                   song of 8 tracks given, settings stored); all three by default
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
korvalt=${1:-}
rounds=${2:-5}
if [ -z "$korvalt" ]; then
    for candidate in "$here/build-release/app/korvalt" "$here/build-bench/app/korvalt" \
        "$here/build/app/korvalt"; do
        if [ -x "$candidate" ]; then
            korvalt=$candidate
            break
        fi
    done
fi
if [ -z "$korvalt" ] || [ ! -x "$korvalt" ]; then
    echo "compare-first-window: korvalt not found; build it or give its path" >&2
    exit 2
fi
case $rounds in
'' | *[!0-9]* | 0)
    echo "compare-first-window: ROUNDS must be a whole number above 0" >&2
    exit 2
    ;;
esac
before=${COMPARE_BEFORE:-}
if [ -n "$before" ] && [ ! -x "$before" ]; then
    echo "compare-first-window: COMPARE_BEFORE is not a program: $before" >&2
    exit 2
fi
cases=${COMPARE_CASES:-stored fresh song}
for tool in Xvfb pulseaudio pactl sox; do
    if ! command -v "$tool" >/dev/null; then
        echo "compare-first-window: $tool is missing (scripts/setup.sh installs it)" >&2
        exit 2
    fi
done

work=$(mktemp -d /tmp/korvalt-first-window-XXXXXX)
xvfb_pid=""
pulse_pid=""
cleanup() {
    [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The X server: it writes the display number it took.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
if [ ! -s "$work/display" ]; then
    echo "compare-first-window: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
display=:$(head -n 1 "$work/display")

# The sound server, in folders of its own; clients never start one themselves.
pulse=$work/pulse
mkdir -p "$pulse/run" "$pulse/state" "$pulse/home"
chmod 700 "$pulse/run" "$pulse/state" "$pulse/home"
printf 'autospawn = no\n' >"$work/client.conf"
socket=$pulse/run/native
cat >"$pulse/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=korvalt_sink rate=44100 channels=2
set-default-sink korvalt_sink
set-default-source korvalt_sink.monitor
EOF
HOME=$pulse/home XDG_RUNTIME_DIR=$pulse/run PULSE_RUNTIME_PATH=$pulse/run \
    PULSE_STATE_PATH=$pulse/state PULSE_COOKIE=$pulse/state/cookie \
    pulseaudio -n -F "$pulse/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --realtime=no --high-priority=no --no-cpu-limit=yes --log-target=stderr \
    2>"$work/pulseaudio.log" &
pulse_pid=$!
for _ in $(seq 200); do
    if [ -S "$socket" ] && PULSE_SERVER=unix:$socket PULSE_CLIENTCONFIG=$work/client.conf \
        pactl info >/dev/null 2>&1; then
        break
    fi
    sleep 0.05
done
if ! PULSE_SERVER=unix:$socket PULSE_CLIENTCONFIG=$work/client.conf pactl info >/dev/null 2>&1; then
    echo "compare-first-window: pulseaudio did not answer:" >&2
    cat "$work/pulseaudio.log" >&2
    exit 1
fi

# The song of the "song" case: 8 tracks of a take of 10 s each.
song=$work/song/Demo.zelproj
mkdir -p "$work/song/Demo.Audio"
{
    printf '<?xml version="1.0" encoding="utf-8"?>\n\n'
    printf '<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4">\n    <tracks>\n'
    for i in 1 2 3 4 5 6 7 8; do
        sox -D -n -r 44100 -c 1 -b 16 -e signed-integer "$work/song/Demo.Audio/zel000$i.wav" \
            synth 10 sine $((110 * i)) vol 0.1
        printf '        <track name="Track %d" volume="255" pan="0" muted="false">\n' "$i"
        printf '            <segment waveFile="zel000%d.wav" position="0"/>\n' "$i"
        printf '        </track>\n'
    done
    printf '    </tracks>\n</zelProject>'
} >"$song"

# One run: prints the milliseconds to the first window. $1 program, $2 with|without, $3 case.
run_once() {
    local program=$1 server=$2 kind=$3 home log pid ms=""
    home=$(mktemp -d "$work/home-XXXXXX")
    mkdir -p "$home/.config" "$home/run"
    chmod 700 "$home/run"
    local given=()
    [ "$kind" = song ] && given=("$song")
    if [ "$kind" = stored ] || [ "$kind" = song ]; then
        mkdir -p "$home/.config/Korvalt"
        printf '[Software]\nKorvalt\\InputDevice=0\nKorvalt\\OutputDevice=0\nKorvalt\\Latency=0\nKorvalt\\PlaybackMetronome=1\nKorvalt\\RecordingMetronome=1\n' \
            >"$home/.config/Korvalt/Korvalt.ini"
    fi
    local pulse_server=unix:$work/no-server
    [ "$server" = with ] && pulse_server=unix:$socket
    log=$home/stderr
    : >"$log"
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" PULSE_SERVER="$pulse_server" \
        PULSE_CLIENTCONFIG="$work/client.conf" PULSE_COOKIE="$pulse/state/cookie" \
        KORVALT_STARTUP_TIMING="$(date +%s%N)" "$program" "${given[@]}" 2>"$log" >/dev/null &
    pid=$!
    local status=running
    for _ in $(seq 600); do
        ms=$(sed -n 's/.*first window shown \([0-9]*\) ms.*/\1/p' "$log")
        [ -n "$ms" ] && break
        if ! kill -0 "$pid" 2>/dev/null; then
            status=ended
            break
        fi
        sleep 0.05
    done
    if [ -n "$ms" ]; then
        sleep 3
    fi
    kill "$pid" 2>/dev/null || true
    local code=0
    wait "$pid" 2>/dev/null || code=$?
    if [ -z "$ms" ]; then
        echo "compare-first-window: $program ($server server, $kind) showed no window within" \
            "30 s ($status, exit status $code); its standard error:" >&2
        cat "$log" >&2
        exit 1
    fi
    rm -rf "$home"
    echo "$ms"
}

median() {
    tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END {
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

programs=$korvalt
[ -n "$before" ] && programs="$before $korvalt"
echo "korvalt:  $korvalt"
[ -n "$before" ] && echo "before:   $before"
echo "display $display, PulseAudio $(PULSE_SERVER=unix:$socket PULSE_CLIENTCONFIG=$work/client.conf \
    pactl info 2>/dev/null | sed -n 's/^Server Version: //p'), $rounds rounds"
echo "load: $(uptime | sed 's/.*load average/load average/')"

declare -A figures
for kind in $cases; do
    for program in $programs; do
        run_once "$program" without "$kind" >/dev/null
        run_once "$program" with "$kind" >/dev/null
    done
    for _ in $(seq "$rounds"); do
        for program in $programs; do
            for server in without with; do
                figures[$program,$kind,$server]+=" $(run_once "$program" "$server" "$kind")"
            done
        done
    done
done

printf '\n%-8s %-8s %-8s %8s   %s\n' program case server median "every run (ms)"
for kind in $cases; do
    for program in $programs; do
        label=after
        [ -z "$before" ] && label=korvalt
        [ "$program" = "$before" ] && label=before
        for server in without with; do
            printf '%-8s %-8s %-8s %8s   %s\n' "$label" "$kind" "$server" \
                "$(echo "${figures[$program,$kind,$server]}" | median)" \
                "${figures[$program,$kind,$server]# }"
        done
        without=$(echo "${figures[$program,$kind,without]}" | median)
        with=$(echo "${figures[$program,$kind,with]}" | median)
        printf '%-8s %-8s ratio with/without: %s\n' "$label" "$kind" \
            "$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    done
done
