#!/usr/bin/python3
"""The guard's system bus policy in an installed folder, on a private bus built from this machine's
own system bus policies and reading that folder as the system bus reads its system.d: only root
may own org.kelvara.Guard; every user may call its own interface, Introspectable and Properties,
and nothing else on it. python3-dbusmock stands in for the guard. Needs root, to act as another
user. Usage: check-bus-policy.py POLICY_FOLDER"""
import os
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

NAME = "org.kelvara.Guard"
PATH = "/org/kelvara/Guard"
NOBODY = 65534


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def bus_config(work, folder):
    machine = ET.parse("/usr/share/dbus-1/system.conf").getroot()
    config = ET.Element("busconfig")
    ET.SubElement(config, "type").text = "system"
    ET.SubElement(config, "listen").text = f"unix:path={work}/system_bus_socket"
    ET.SubElement(config, "auth").text = "EXTERNAL"
    for policy in machine.findall("policy"):
        config.append(policy)
    ET.SubElement(config, "includedir").text = folder
    # The test's own hole, for root only: it sets the stand-in's methods up through dbusmock's interface.
    mock = ET.SubElement(config, "policy", user="root")
    ET.SubElement(mock, "allow", send_destination=NAME, send_interface="org.freedesktop.DBus.Mock")
    path = os.path.join(work, "system.conf")
    ET.ElementTree(config).write(path, encoding="utf-8", xml_declaration=True)
    return path


def main():
    folder = sys.argv[1]
    work = tempfile.mkdtemp(prefix="kelvara-bus-policy.")
    os.chmod(work, 0o755)
    processes = []
    try:
        daemon = subprocess.Popen(["dbus-daemon", f"--config-file={bus_config(work, folder)}", "--nofork",
                                   "--nopidfile", "--print-address=1"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        processes.append(daemon)
        address = daemon.stdout.readline().strip()
        if not address:
            fail(f"the system bus does not start with the policy in {folder}: {daemon.stderr.read()}")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DBUS_SYSTEM_BUS_ADDRESS": address}

        def send(uid, destination, path, method, *arguments):
            user = [] if uid == 0 else ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]
            run = subprocess.run(user + ["dbus-send", "--system", "--print-reply", f"--dest={destination}", path,
                                         method, *arguments], env=env, capture_output=True, text=True, timeout=30)
            return run.returncode == 0, run.stdout + run.stderr

        guard = subprocess.Popen([sys.executable, "-m", "dbusmock", "--system", NAME, PATH, NAME], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        processes.append(guard)
        deadline = time.monotonic() + 30
        while "boolean true" not in send(0, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.NameHasOwner", f"string:{NAME}")[1]:
            if guard.poll() is not None:
                fail(f"root may not own {NAME}: {guard.stderr.read()}")
            if time.monotonic() > deadline:
                fail(f"the stand-in guard never took {NAME}")
            time.sleep(0.1)
        for method, signature in (("Pause", "s"), ("Resume", ""), ("Saved", "s")):
            ok, output = send(0, NAME, PATH, "org.freedesktop.DBus.Mock.AddMethod", f"string:{NAME}",
                              f"string:{method}", f"string:{signature}", "string:", "string:")
            if not ok:
                fail(f"the stand-in guard did not take {method}: {output}")

        own = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.RequestName",
               f"string:{NAME}", "uint32:0")
        cases = [
            ("a user tells of a pause", NOBODY, (NAME, PATH, f"{NAME}.Pause", "string:580917"), True),
            ("a user tells of a resume", NOBODY, (NAME, PATH, f"{NAME}.Resume"), True),
            ("a user tells of a save", NOBODY, (NAME, PATH, f"{NAME}.Saved", "string:580917"), True),
            ("a user introspects", NOBODY, (NAME, PATH, "org.freedesktop.DBus.Introspectable.Introspect"), True),
            ("a user reads properties", NOBODY,
             (NAME, PATH, "org.freedesktop.DBus.Properties.GetAll", f"string:{NAME}"), True),
            ("a user calls another interface", NOBODY,
             (NAME, PATH, "org.freedesktop.DBus.Mock.ClearCalls"), False),
            ("a user asks for the guard's name", NOBODY, own, False),
            ("root asks for the guard's name", 0, own, True),
        ]
        for what, uid, call, allowed in cases:
            ok, output = send(uid, *call)
            denied = "AccessDenied" in output
            if allowed and not ok:
                fail(f"{what}: refused: {output}")
            if not allowed and not denied:
                fail(f"{what}: not refused by the policy: {output}")
        print(f"bus policy ok: {len(cases)} cases")
    finally:
        for process in reversed(processes):
            process.kill()
            process.wait()
        subprocess.run(["rm", "-rf", work], check=False)


main()
