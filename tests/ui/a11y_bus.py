#!/usr/bin/python3
"""The window as a screen reader sees it, through the real accessibility bus.

Starts its own X server (Xvfb), session bus, accessibility bus (at-spi-bus-launcher) and the
program on a settings file of its own, reads the program's tree with pyatspi, checks the
names, roles and states of the controls, and stops everything it started.

Usage: a11y_bus.py <program>
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM = sys.argv[1]
SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="1"/>
  <sound on="0"/>
  <tabs>
    <page caption="Лес">
      <boss name="&lt;b&gt;Orc&lt;/b&gt;" x="1" y="2" deltatime="600"/>
      <boss name="Swamp Hag" x="3" y="4" deltatime="900"/>
    </page>
    <page caption="Горы">
      <boss name="Ice Troll" x="9" y="10" deltatime="60"/>
    </page>
  </tabs>
</settings>
"""

procs = []


def start(args, env, **kw):
    p = subprocess.Popen(args, env=env, **kw)
    procs.append(p)
    return p


def first_line(p):
    line = p.stdout.readline().decode().strip()
    if not line:
        sys.exit("a11y_bus: %s printed nothing" % p.args[0])
    return line


def until(what, probe, limit=30.0):
    """Polls for an event (a process coming up), not for a time to pass."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.05)
    sys.exit("a11y_bus: gave up waiting for " + what)


def main():
    tmp = tempfile.mkdtemp(prefix="a11y-bus-")
    env = dict(os.environ)
    for k in ("WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(k, None)
    env["XDG_RUNTIME_DIR"] = tmp
    env["HOME"] = tmp
    env["XDG_CONFIG_HOME"] = os.path.join(tmp, "config")

    xvfb = start(["Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                 env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    env["DISPLAY"] = ":" + first_line(xvfb)
    bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                 "--address=unix:tmpdir=" + tmp], env, stdout=subprocess.PIPE)
    env["DBUS_SESSION_BUS_ADDRESS"] = first_line(bus)
    start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env,
          stderr=subprocess.DEVNULL)

    def a11y_bus_up():
        # The program and pyatspi both look the accessibility bus up once, when they start.
        asked = subprocess.run(
            ["dbus-send", "--session", "--dest=org.freedesktop.DBus", "--print-reply",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.a11y.Bus"], env=env, capture_output=True, text=True)
        return asked.returncode == 0 and "boolean true" in asked.stdout

    until("the accessibility bus", a11y_bus_up)

    settings = os.path.join(tmp, "board.xml")
    with open(settings, "w", encoding="utf-8") as f:
        f.write(SETTINGS)
    app_env = dict(env)
    app_env.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                    "QT_ACCESSIBILITY": "1", "PULSE_SERVER": "unix:" + tmp + "/no-sound",
                    "PULSE_CLIENTCONFIG": os.devnull})
    app = start([PROGRAM, "--settings", settings], app_env, stderr=subprocess.DEVNULL)

    os.environ.update(env)
    import pyatspi  # reads the buses from the environment set above

    def find_app():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == "bosstimer" and a.childCount > 0:
                return a
        return None

    program = until("the program on the accessibility bus", find_app)

    nodes = []

    def walk(node, depth):
        if node is None or depth > 12:
            return
        states = node.getState()
        nodes.append((node.getRoleName(), node.name, node.description,
                      states.contains(pyatspi.STATE_SELECTED)))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)

    def tree_ready():
        nodes.clear()
        walk(program, 0)
        return any(n[0] == "push button" and n[1].startswith("OK: ") for n in nodes)

    until("the window's controls", tree_ready)

    failures = []

    def expect(role, name, selected=None, description=None):
        hits = [n for n in nodes if n[0] == role and n[1] == name]
        if not hits:
            failures.append("no %s named %r" % (role, name))
            return
        if selected is not None and hits[0][3] != selected:
            failures.append("%s %r: selected is %s" % (role, name, hits[0][3]))
        if description is not None and hits[0][2] != description:
            failures.append("%s %r: description %r" % (role, name, hits[0][2]))

    for name in ("первый", "второй", "текущее"):
        expect("text", name)
    expect("push button", "OK: <b>Orc</b>")
    expect("push button", "OK: Swamp Hag")
    expect("check box", "Звук")
    expect("check box", "Лампа")
    expect("page tab", "Лес", selected=True)
    expect("page tab", "Горы", selected=False)
    expect("table", "Лес")
    lamp = [n for n in nodes if n[1] == "Лампа" and n[0] != "check box"]
    if not lamp or lamp[0][2] != "нет тревоги":
        failures.append("lamp: %r" % (lamp,))
    unnamed = [n for n in nodes if n[0] in ("push button", "text", "check box", "page tab",
                                             "table") and not n[1]]
    if unnamed:
        failures.append("controls without a name: %r" % (unnamed,))

    app.send_signal(signal.SIGTERM)
    app.wait(timeout=10)
    if failures:
        print("\n".join(failures))
        print("tree:", *nodes, sep="\n  ")
        return 1
    print("a11y_bus: %d accessible objects checked" % len(nodes))
    return 0


if __name__ == "__main__":
    try:
        rc = main()
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
    sys.exit(rc)
