#!/bin/sh
# Starts or stops a private, headless PulseAudio server for the sound tests.
#
#   pulse-fixture.sh start DIR   server with one null sink "test_sink" (the default sink)
#   pulse-fixture.sh stop DIR
#
# Everything lives under DIR: DIR/runtime (XDG_RUNTIME_DIR, the socket is
# DIR/runtime/pulse/native), DIR/home (HOME), DIR/pulseaudio.log. DIR/status tells the tests
# what they have: "ready", or "unavailable: REASON" when pulseaudio is not installed. Under CI
# (CI=true) that is an error, as is any other failure to start: the run must not pass without
# the sound it is meant to hear. Elsewhere the tests then skip what needs a real server, and
# this says so on standard error.
#
# A null sink with nothing connected renders in blocks of up to 2 s and keeps that pace for a
# while after a stream connects, so a new stream waits up to 2 s before its first sound. A
# sound card does not. To make the null sink keep a card's pace, a "keeper" plays silence into
# it at 20 ms latency for the server's whole life, and the sink is suspended and resumed once.
#
# The server never touches the user's own sound setup, and works as root, headless, without
# a session bus and without standard input.
set -u

mode=${1:?usage: pulse-fixture.sh start|stop DIR}
dir=${2:?usage: pulse-fixture.sh start|stop DIR}

XDG_RUNTIME_DIR=$dir/runtime
HOME=$dir/home
PULSE_SERVER=unix:$dir/runtime/pulse/native
export XDG_RUNTIME_DIR HOME PULSE_SERVER
unset DISPLAY PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_CONFIG_PATH PULSE_CLIENTCONFIG

# Polls a command up to about 10 s; returns its last status.
retry() {
    i=0
    while [ "$i" -lt 100 ]; do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

server_gone() { ! pulseaudio --check >/dev/null 2>&1; }

keeper_connected() { [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; }

stop_server() {
    if [ -f "$dir/keeper.pid" ]; then
        kill "$(cat "$dir/keeper.pid")" 2>/dev/null
        rm -f "$dir/keeper.pid"
    fi
    command -v pulseaudio >/dev/null 2>&1 || return 0
    [ -d "$XDG_RUNTIME_DIR" ] || return 0
    pulseaudio --kill >/dev/null 2>&1
    retry server_gone || { echo "pulse-fixture: the server in $dir did not stop" >&2; return 1; }
}

case $mode in
start)
    # A server left over from an interrupted run would hold the same socket.
    stop_server
    rm -rf "$dir"
    mkdir -p "$XDG_RUNTIME_DIR" "$HOME" || exit 1
    chmod 700 "$XDG_RUNTIME_DIR" "$HOME"
    for tool in pulseaudio pactl pacat; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "unavailable: $tool is not installed" >"$dir/status"
            if [ "${CI:-}" = true ]; then
                echo "pulse-fixture: $tool is not installed, and CI=true: failing" >&2
                exit 1
            fi
            echo "pulse-fixture: SKIPPING every test that hears sound or speech: $tool is" \
                "not installed (scripts/install-deps installs it; under CI=true this fails)" >&2
            exit 0
        fi
    done
    # The daemon's output goes to a file: a daemon holding the test driver's pipes would keep
    # it waiting.
    pulseaudio --daemonize=yes -n --exit-idle-time=-1 --disable-shm=yes \
        --load=module-native-protocol-unix \
        --load="module-null-sink sink_name=test_sink" \
        </dev/null >"$dir/pulseaudio.log" 2>&1
    if ! retry pactl info; then
        echo "pulse-fixture: the server did not come up; its log:" >&2
        cat "$dir/pulseaudio.log" >&2
        stop_server
        exit 1
    fi
    pactl set-default-sink test_sink || { stop_server; exit 1; }
    pacat --playback --raw --latency-msec=20 --device=test_sink \
        </dev/zero >/dev/null 2>"$dir/keeper.log" &
    echo $! >"$dir/keeper.pid"
    if ! retry keeper_connected; then
        echo "pulse-fixture: the silence keeper did not connect; its log:" >&2
        cat "$dir/keeper.log" >&2
        stop_server
        exit 1
    fi
    pactl suspend-sink test_sink 1 && pactl suspend-sink test_sink 0 || { stop_server; exit 1; }
    echo ready >"$dir/status"
    echo "pulse-fixture: server ready at $PULSE_SERVER"
    ;;
stop)
    stop_server
    ;;
*)
    echo "usage: pulse-fixture.sh start|stop DIR" >&2
    exit 2
    ;;
esac
