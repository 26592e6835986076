# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""The example host: python3 -m tq4715 --port PORT read 23 | write 23 'TRACK2|TRACK3'.

Reads print the data and a line break; failures name the result code and exit 1 (2 for a bad
command line); SIGINT or SIGTERM fails the pending read or write, which gives the port back,
and exits 130 or 143.
"""
from __future__ import annotations

import argparse
import os
import signal
import sys
from types import FrameType

from . import Device, DeviceError, SerialChannel, Tq4715Error
from .serial_channel import DEADLINE

PROGRAM = "tq4715"
TRACKS = ("2", "3", "23")


def parse(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python3 -m tq4715", description="Read or write a card through the Tq4715 module.",
        epilog="e.g. python3 -m tq4715 --port /dev/ttyUSB0 read 23, or "
        "python3 -m tq4715 --port /dev/ttyUSB0 write 23 '1234|5678'")
    parser.add_argument("--port", required=True, help="the serial port, e.g. /dev/ttyUSB0")
    parser.add_argument("--module", help="the module's path (default: $TQ4715_MODULE, else "
                        "the installed one)")
    parser.add_argument("--deadline", type=float, default=DEADLINE,
                        help="seconds a whole read or write may take (default %(default)g)")
    commands = parser.add_subparsers(dest="command", required=True, metavar="read|write")
    read = commands.add_parser("read", help="print the card's data")
    read.add_argument("track", choices=TRACKS, help="2, 3 or 23 (both: track2|track3)")
    write = commands.add_parser("write", help="write TEXT to the card")
    write.add_argument("track", choices=TRACKS, help="2, 3 or 23")
    write.add_argument("text", help="the data; for 23 TRACK2|TRACK3")
    options = parser.parse_args(argv)
    if not options.deadline > 0:
        parser.error("--deadline: a number of seconds above 0")
    return options


def main(argv: list[str] | None = None) -> int:
    options = parse(sys.argv[1:] if argv is None else argv)
    channel = SerialChannel(options.port, deadline=options.deadline)
    stopped: list[int] = []

    # A stop request fails the pending read or write: the module then closes the port, which
    # gives its settings back, and the program ends after it.
    def stop(number: int, _frame: FrameType | None) -> None:
        stopped.append(number)
        channel.cancel()

    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    what = "{} {}".format(options.command, options.track)
    try:
        device = Device(channel, options.module)
        if options.command == "read":
            data = device.read(int(options.track))
        else:
            device.write(int(options.track), os.fsencode(options.text))
    except DeviceError as error:
        if stopped:
            return stopped_by(what, stopped[0])
        cause = ": {}".format(error.__cause__) if error.__cause__ is not None else ""
        print("{}: {}{}".format(PROGRAM, error, cause), file=sys.stderr)
        return 1
    except (Tq4715Error, OSError) as error:  # no module, or the port failed at the end
        if stopped:
            return stopped_by(what, stopped[0])
        print("{}: {}: {}".format(PROGRAM, what, error), file=sys.stderr)
        return 1
    if options.command == "read":
        return delivered(data)
    return 0


def stopped_by(what: str, number: int) -> int:
    print("{}: {}: stopped by {}".format(PROGRAM, what, signal.Signals(number).name),
          file=sys.stderr)
    return 128 + number


def delivered(data: bytes) -> int:
    """The data is delivered only once all of it has reached standard output: a full disk or
    a closed pipe is a failure, not a success with the data gone."""
    try:
        sys.stdout.buffer.write(data + b"\n")
        sys.stdout.buffer.flush()
    except OSError as error:
        print("{}: cannot write the output: {}".format(PROGRAM, error.strerror or error),
              file=sys.stderr)
        # Nothing more to flush at exit, where it would fail again.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
