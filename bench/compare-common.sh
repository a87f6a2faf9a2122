# Sourced by the compare-*.sh scripts: finding korvalt-render and the timer, and checking the
# numbers they are given. Each function says what is wrong under the script's own name and exits 2.
# shellcheck shell=bash

compare_name=$(basename "$0" .sh)
compare_here=$(cd "$(dirname "$0")/.." && pwd)

# Prints the korvalt-render to run: the one given, else build-release/'s, then build/'s.
compare_render() {
    local render=${1:-}
    if [ -z "$render" ]; then
        for candidate in "$compare_here/build-release/app/render/korvalt-render" \
            "$compare_here/build/app/render/korvalt-render"; do
            if [ -x "$candidate" ]; then
                render=$candidate
                break
            fi
        done
    fi
    if [ -z "$render" ] || [ ! -x "$render" ]; then
        echo "$compare_name: korvalt-render not found; build it or give its path" >&2
        exit 2
    fi
    echo "$render"
}

# compare_whole_numbers WHAT VALUE...: each value a whole number above 0; WHAT names them.
compare_whole_numbers() {
    local what=$1
    shift
    local numbers="whole numbers"
    [ $# -gt 1 ] || numbers="a whole number"
    for value in "$@"; do
        case $value in
        '' | *[!0-9]* | 0)
            echo "$compare_name: $what must be $numbers above 0" >&2
            exit 2
            ;;
        esac
    done
}

# Prints korvalt_run_timed: COMPARE_TIMER, else the one built beside the given korvalt-render.
compare_timer() {
    local timer=${COMPARE_TIMER:-$(dirname "$1")/../../bench/korvalt_run_timed}
    if [ ! -x "$timer" ]; then
        echo "$compare_name: korvalt_run_timed not found at $timer; build it (bench/) or set" \
            "COMPARE_TIMER" >&2
        exit 2
    fi
    echo "$timer"
}
