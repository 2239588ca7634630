#!/usr/bin/env python3
"""Prints what screen readers get of one running program through AT-SPI.

    atspi_tree.py PID [PATIENCE_SECONDS]

Waits (up to PATIENCE_SECONDS, default 20) for the program with process id PID
to show on the accessibility bus, then prints one line for each of its
accessible objects, depth first, with these fields separated by tabs: its
depth below the program, the index of the top-level window it belongs to, its
role and name as AT-SPI names them, its description, its states (separated by
commas) and the roles of the objects above it (separated by commas). Tabs,
line ends and backslashes in the texts are written \\t, \\n and \\\\.
Prints "error<TAB>why" and ends with 2 when the program does not show.
"""

import sys
import time

import pyatspi


def describe(accessible, depth, window, above):
    try:
        states = sorted(pyatspi.stateToString(state) for state in accessible.getState().getStates())
        return {
            "depth": depth,
            "window": window,
            "role": accessible.getRoleName(),
            "name": accessible.name or "",
            "description": accessible.description or "",
            "states": states,
            "above": above,
        }
    except Exception as error:  # an object that went while it was read
        return {"depth": depth, "window": window, "role": "gone", "name": "", "description": str(error),
                "states": [], "above": above}


def escaped(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def walk(accessible, depth, window, above):
    entry = describe(accessible, depth, window, above)
    fields = [str(entry["depth"]), str(entry["window"]), entry["role"], escaped(entry["name"]),
              escaped(entry["description"]), ",".join(entry["states"]), ",".join(entry["above"])]
    print("\t".join(fields))
    try:
        count = accessible.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = accessible.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1, index if depth == 0 else window, above + [entry["role"]])


def main():
    pid = int(sys.argv[1])
    patience = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    deadline = time.time() + patience
    while True:
        for application in pyatspi.Registry.getDesktop(0):
            try:
                if application is not None and application.get_process_id() == pid:
                    walk(application, 0, -1, [])
                    return 0
            except Exception:
                continue
        if time.time() > deadline:
            print("error\tprocess %d is not on the accessibility bus" % pid)
            return 2
        time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
