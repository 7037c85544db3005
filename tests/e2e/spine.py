"""Scenarios of the countdown spine that the Linux program and the Windows program under Wine
pass alike: one copy per session, a restart that keeps the count, the end of the day. The
session is either suite's: it starts the program, finds its window and reads its store."""

import time

from harness import check, poll, seconds


def second_copy(session, exit_within):
    """A second start while a copy counts ends within exit_within s with status 0, and the first
    copy counts on. Returns the first copy."""
    first, _ = session.started_window()
    stamp, before = session.store.row_after_write(None, 5)

    second = session.start_program()
    status = second.wait(exit_within + 0.5)
    elapsed = time.time() - second.started
    check(status is not None, f"the second copy is still running after {exit_within + 0.5:g} s")
    session.log(f"second copy ended with status {status} after {elapsed:.2f} s")
    check(status == 0, f"the second copy exited with status {status}")
    check(elapsed <= exit_within, f"the second copy took {elapsed:.2f} s to exit")
    check(first.alive(), "the first copy ended")
    check(len(session.all_windows("^Kelvara$")) == 1, "more than one Kelvara window is shown")

    session.store.wait_for_resttime(lambda rest: seconds(rest) <= seconds(before["Resttime"]) - 2,
                                    "the first copy to count on", 6, since=stamp)
    check(first.alive(), "the first copy ended")
    return first


def kill_and_restart(session, kill):
    """kill(session, program) ends the program right after a write of its count; the next start
    continues from the stored second. Returns the restarted program."""
    first, _ = session.started_window()
    # Let it count a little, then kill it right after a write: the store holds the last second.
    _, _, last = session.store.wait_for_resttime(lambda rest: seconds(rest) <= seconds("119:57"),
                                                 "a few seconds of counting", 10)
    kill(session, first)
    stored, since = session.store.row()["Resttime"], session.store.stamp()
    session.log(f"killed at Resttime {last['Resttime']}, the store holds {stored}")
    check(seconds(last["Resttime"]) - seconds(stored) <= 1, f"the store lost track: {last['Resttime']} then {stored}")

    second = session.start_program()
    session.window_of(second)
    _, _, resumed = session.store.wait_for_resttime(lambda rest: rest != stored, "the restarted count", 6, since=since)
    session.log(f"the restarted program wrote {resumed['Resttime']}")
    check(seconds(resumed["Resttime"]) < seconds(stored), f"the count went back up to {resumed['Resttime']}")
    # Its first write is one second below the stored value, however long the start took.
    check(seconds(stored) - seconds(resumed["Resttime"]) == 1,
          f"the count did not continue from {stored}: the restarted program wrote {resumed['Resttime']}")
    return second


def time_up(session, earliest, latest):
    """Over a store of today with little or nothing left, which the caller prepared: the program
    powers off once, earliest to latest s after its start, wakes the screen with it, puts the
    pointer at (20, 20), and its clock stops."""
    session.move_pointer(640, 450)
    program = session.start_program()
    poweroff = poll("the power-off command", lambda: session.recorder.calls("poweroff"), latest + 2)
    delay = poweroff[0][0] - program.started
    session.log(f"power-off {delay:.2f} s after the start")
    check(earliest <= delay <= latest, f"power-off came {delay:.2f} s after the start, not within {earliest}-{latest} s")
    check(session.pointer() == (20, 20), f"the pointer is at {session.pointer()}")
    # Both recorders run detached and at once, so their stamps cannot order two commands started
    # a few microseconds apart (the unit tests check the order); they come together here.
    wake = poll("the wake-screen command", lambda: session.recorder.calls("wake-screen"), 1)
    check(len(wake) == 1, f"wake-screen was called {len(wake)} times")
    check(abs(poweroff[0][0] - wake[0][0]) <= 0.5, "wake-screen was not called together with power-off")
    session.screenshot("time-up")

    # The clock stops: no second power-off, and nothing more is written.
    stamp = session.store.stamp()
    time.sleep(3)
    check(len(session.recorder.calls("poweroff")) == 1, "power-off was called again")
    check(session.store.stamp() == stamp, "the store was written after the time ran out")
    check(session.store.row()["Resttime"] == "000:00", "the store does not hold 000:00")
    check(program.alive(), "the program ended")
