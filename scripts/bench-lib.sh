# shellcheck shell=bash
# Shared by scripts/bench and scripts/bench-latency (sourced, not run): the build, the program
# folders with generated settings, the private X server, and starting a program with the
# moment of its exec taken.
#
# Times are CLOCK_MONOTONIC nanoseconds throughout: Python's time.monotonic_ns() here, and
# clock_gettime(CLOCK_MONOTONIC) in the floor and in bench_window.

PY=/usr/bin/python3
BENCH_BUILD=${BOSSTIMER_BENCH_BUILD:-build-bench}

# Process ids this run started; bench_cleanup ends exactly these.
declare -a bench_pids=()

bench_cleanup() {
    local pid
    for pid in "${bench_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${bench_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    bench_pids=()
}

# Configures and builds the floor and the harness, optimised, in a build directory of their own.
bench_build() {
    mkdir -p "$BENCH_BUILD"
    # Warnings stay warnings here: at -O3 GCC 12 reports false overlaps in std::string code.
    cmake -S . -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBOSSTIMER_BENCH=ON \
        -DBOSSTIMER_WERROR=OFF \
        >"$BENCH_BUILD/configure.log" 2>&1 ||
        { cat "$BENCH_BUILD/configure.log" >&2; return 1; }
    cmake --build "$BENCH_BUILD" --target floor bench_window >/dev/null ||
        cmake --build "$BENCH_BUILD" --target floor bench_window
    # Read by the scripts that source this file.
    # shellcheck disable=SC2034
    FLOOR=$PWD/$BENCH_BUILD/bench/floor
    # shellcheck disable=SC2034
    HARNESS=$PWD/$BENCH_BUILD/bench/bench_window
}

# bench_folder DIR COUNT PAGES LAST_PERIOD
# A program folder: the program's own lamp image and alarm sound (assets/), and settings of
# COUNT bosses spread evenly over PAGES pages, lamp and sound switched on. Periods are 10 to
# 60 minutes, except the last boss's, which is LAST_PERIOD seconds.
bench_folder() {
    local dir=$1 count=$2 pages=$3 last=$4
    mkdir -p "$dir"
    cp assets/t_red_small.bmp assets/signal.wav "$dir/"
    local per=$((count / pages)) i page period
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<settings>'
        echo '  <lamp on="1"/>'
        echo '  <sound on="1"/>'
        echo '  <tabs>'
        for ((page = 0; page < pages; ++page)); do
            echo "    <page caption=\"Page $((page + 1))\">"
            for ((i = page * per; i < (page + 1) * per && i < count; ++i)); do
                period=$((600 + i * 37 % 3000))
                ((i == count - 1)) && period=$last
                echo "      <boss name=\"Boss $i\" x=\"$i\" y=\"$page\" deltatime=\"$period\"/>"
            done
            echo '    </page>'
        done
        echo '  </tabs>'
        echo '</settings>'
    } >"$dir/bosstimer.xml"
}

# Starts a private X server; sets DISPLAY.
bench_xvfb() {
    local dir=$1
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" \
        >"$dir/xvfb.log" 2>&1 &
    bench_pids+=($!)
    local i
    for ((i = 0; i < 100; ++i)); do
        [ -s "$dir/display" ] && break
        sleep 0.1
    done
    [ -s "$dir/display" ] || { echo "bench: Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; return 1; }
    DISPLAY=:$(head -n1 "$dir/display")
    export DISPLAY
}

# bench_session_bus DIR: starts a private D-Bus session bus for every program this run starts,
# as a desktop has one; sets DBUS_SESSION_BUS_ADDRESS. Without one, a program that asks for the
# session bus has libdbus start one through the X display (dbus-launch and a dbus-daemon)
# inside its start-up, which no desktop would make it do.
bench_session_bus() {
    local dir=$1 i
    mkdir -p "$dir"
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/session-bus" \
        </dev/null >"$dir/session-bus.log" 2>&1 &
    bench_pids+=($!)
    for ((i = 0; i < 100; ++i)); do
        [ -S "$dir/session-bus" ] && break
        sleep 0.05
    done
    [ -S "$dir/session-bus" ] ||
        { echo "bench: the session bus did not start" >&2; cat "$dir/session-bus.log" >&2; return 1; }
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/session-bus
}

# Reaches no sound server, and starts none: the alarm sound then plays silently.
bench_no_sound_server() {
    local dir=$1
    mkdir -p "$dir/xdg"
    chmod 700 "$dir/xdg"
    echo "autospawn = no" >"$dir/client.conf"
    export XDG_RUNTIME_DIR=$dir/xdg PULSE_SERVER=unix:$dir/no-such-socket
    export PULSE_CLIENTCONFIG=$dir/client.conf
}

# bench_pulse DIR: starts a private, headless PulseAudio server with one null sink (the default
# sink) under DIR, as a desktop's sound server, and keeps it until bench_pulse_stop DIR. Its
# socket is DIR/runtime/pulse/native, its process id in DIR/runtime/pulse/pid.
# bench_pulse_env DIR prints the environment (NAME=VALUE words) that points a program at it.
bench_pulse_env() {
    echo "XDG_RUNTIME_DIR=$1/runtime HOME=$1/home PULSE_SERVER=unix:$1/runtime/pulse/native"
}
bench_pulse() {
    local dir=$1 i
    mkdir -p "$dir/runtime" "$dir/home"
    chmod 700 "$dir/runtime" "$dir/home"
    # Without the X display: a server that sees one looks for a session bus through it.
    # shellcheck disable=SC2046
    env -u DISPLAY $(bench_pulse_env "$dir") pulseaudio --daemonize=yes -n --exit-idle-time=-1 \
        --disable-shm=yes --load=module-native-protocol-unix \
        --load="module-null-sink sink_name=bench_sink" </dev/null >"$dir/pulseaudio.log" 2>&1
    for ((i = 0; i < 100; ++i)); do
        # shellcheck disable=SC2046
        env $(bench_pulse_env "$dir") pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "bench: the sound server in $dir did not start" >&2
    cat "$dir/pulseaudio.log" >&2
    return 1
}
bench_pulse_stop() {
    # shellcheck disable=SC2046
    env $(bench_pulse_env "$1") pulseaudio --kill >/dev/null 2>&1 || true
}

# bench_launch NAME OUT PROGRAM ARGS...
# Starts the program in the background, writing "exec NS" to OUT just before the exec; the
# program's own lines follow in OUT. Sets LAUNCHED to its process id (the same across the exec).
bench_launch() {
    local out=$1
    shift
    "$PY" -c 'import os, sys, time
sys.stdout.write("exec %d\n" % time.monotonic_ns())
sys.stdout.flush()
os.execv(sys.argv[1], sys.argv[1:])' "$@" >"$out" 2>"$out.err" &
    LAUNCHED=$!
    bench_pids+=("$LAUNCHED")
}

# bench_wait_line OUT WORD SECONDS: waits for a line "WORD NS" in OUT; prints NS.
bench_wait_line() {
    local out=$1 word=$2 seconds=$3 i value
    for ((i = 0; i < seconds * 50; ++i)); do
        # Until the launched shell has opened OUT, awk could not read it (and would end the run).
        [ -e "$out" ] || { sleep 0.02; continue; }
        value=$(awk -v w="$word" '$1 == w { print $2; exit }' "$out" 2>/dev/null)
        [ -n "$value" ] && { echo "$value"; return 0; }
        sleep 0.02
    done
    echo "bench: no \"$word\" from $out within ${seconds}s; its errors:" >&2
    cat "$out.err" >&2
    return 1
}

# bench_stop PID: ends one process this run started and forgets it.
bench_stop() {
    local pid=$1 kept=() p
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for p in "${bench_pids[@]}"; do
        [ "$p" = "$pid" ] || kept+=("$p")
    done
    bench_pids=("${kept[@]}")
}
