# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""SerialChannel: a real port, over pyserial, with the host's duties of the integrator's guide.

Each transaction opens the port for itself, without waiting for a carrier, locked against
every other program (flock) and set to the device's line (9600 baud, raw 8N1, no flow
control); it drops stale input and waits for a quiet line; every wait stops at the
transaction's deadline or at cancel(); close gives the port its settings back and releases
it. POSIX only (termios).
"""
from __future__ import annotations

import errno
import fcntl
import os
import select
import termios
import threading
import time

import serial  # type: ignore[import]  # pyserial has no inline hints

from .device import Tq4715Error

if not hasattr(serial, "Serial"):  # a folder named serial/ on the path, but no pyserial
    raise ImportError("SerialChannel needs pyserial: install python3-serial, or pip install "
                      "pyserial (found {!r} instead)".format(serial))

BAUD = 9600
TIMEOUT_UNIT = 1.0  # seconds: the module waits "10" for each byte, time to swipe a card
DEADLINE = 30.0  # seconds: a whole read or write ends after this, however busy the line
QUIET = 0.010  # a quiet line: no byte for 10 ms, some byte times at 9600 baud
QUIET_MOST = 0.250  # the wait for a quiet line ends after this, even on a busy line
SLICE = 0.1  # how often a write waiting for room looks for a cancel


class Cancelled(Tq4715Error):
    """cancel() ended the transaction."""


class SerialChannel:
    """The channel of one serial port (a path such as /dev/ttyUSB0).

    cancel() may be called from any thread or a signal handler: the pending read or write
    then fails at once, so the module closes the port and the Device raises NoAnswer.
    Called between transactions, it fails the next one's open instead."""

    def __init__(self, port: str, *, baudrate: int = BAUD, timeout_unit: float = TIMEOUT_UNIT,
                 deadline: float = DEADLINE) -> None:
        self.port = port
        self.baudrate = baudrate
        self.timeout_unit = timeout_unit
        self.deadline = deadline
        self._serial: serial.Serial | None = None
        self._lock_fd: int | None = None  # holds the port's lock and its saved settings
        self._saved: list | None = None  # type: ignore[type-arg]
        self._ends = 0.0  # time.monotonic() at which the transaction gives up
        self._cancelled = False
        self._guard = threading.Lock()  # between cancel() and close()

    def open(self) -> None:
        if self._cancelled:
            self._cancelled = False
            raise Cancelled("cancelled before the port was opened")
        # The lock is taken on a descriptor of our own before anything is changed, and the
        # settings saved there, so that close puts back what the port had before us.
        # O_NONBLOCK: open returns at once instead of waiting for a carrier.
        fd = os.open(self.port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                raise OSError(errno.EBUSY, "in use by another program", self.port) from None
            self._saved = termios.tcgetattr(fd)
            # pyserial: raw 8N1, CLOCAL and CREAD, no RTS/CTS nor XON/XOFF, input flushed.
            port = serial.Serial(self.port, self.baudrate, bytesize=serial.EIGHTBITS,
                                 parity=serial.PARITY_NONE, stopbits=serial.STOPBITS_ONE,
                                 xonxoff=False, rtscts=False, dsrdtr=False)
        except BaseException:
            self._release(fd)  # pyserial may have changed the settings before it failed
            raise
        try:
            # What cfmakeraw clears and pyserial leaves: a break then flushes no input.
            settings = termios.tcgetattr(port.fileno())
            settings[0] &= ~(termios.BRKINT | termios.IMAXBEL)
            termios.tcsetattr(port.fileno(), termios.TCSANOW, settings)
        except BaseException:
            port.close()
            self._release(fd)
            raise
        with self._guard:
            self._serial, self._lock_fd = port, fd
        self._ends = time.monotonic() + self.deadline
        try:
            self._await_quiet()
        except BaseException:
            self.close()  # the module calls close only after an open that succeeded
            raise

    def close(self) -> None:
        with self._guard:
            port, fd = self._serial, self._lock_fd
            self._serial = self._lock_fd = None
            self._cancelled = False
        if port is not None:
            port.close()
        if fd is not None:
            self._release(fd)

    def read_byte(self, timeout: int) -> int | None:
        port = self._port()
        wait = min(timeout * self.timeout_unit, self._left())
        port.timeout = wait
        got = port.read(1)  # a failed port raises: a hung-up line fails at once
        if self._cancelled:
            raise Cancelled("cancelled")
        if got:
            return int(got[0])
        self._left()  # the deadline, rather than the byte's timeout, may have passed
        return None

    def write(self, data: bytes) -> None:
        # Not pyserial's write, which spins on a full line until its timeout.
        port = self._port()
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(port.fileno(), view):]
                continue
            except BlockingIOError:
                pass
            wait = min(SLICE, self._left())
            select.select([], [port.fileno()], [], wait)
            if self._cancelled:
                raise Cancelled("cancelled")

    def purge(self) -> None:
        self._port().reset_input_buffer()

    def cancel(self) -> None:
        self._cancelled = True
        # Not blocking: in a signal handler this thread may itself be in close.
        if self._guard.acquire(blocking=False):
            try:
                if self._serial is not None:
                    self._serial.cancel_read()
            finally:
                self._guard.release()

    def _port(self) -> serial.Serial:
        if self._cancelled:
            raise Cancelled("cancelled")
        if self._serial is None:
            raise OSError(errno.EBADF, "the port is not open", self.port)
        return self._serial

    def _left(self) -> float:
        """Seconds left before the deadline; TimeoutError once it has passed."""
        left = self._ends - time.monotonic()
        if left <= 0:
            raise TimeoutError("the transaction's deadline of {:g} s has passed".format(
                self.deadline))
        return left

    def _await_quiet(self) -> None:
        """After the flush: what still comes (a status the device sends late for an earlier
        transaction) is no answer either. It is dropped until the line has been quiet."""
        port = self._port()
        most = min(time.monotonic() + QUIET_MOST, self._ends)
        port.timeout = QUIET
        while time.monotonic() < most and port.read(64) and not self._cancelled:
            pass

    def _release(self, fd: int) -> None:
        try:
            if self._saved is not None:
                termios.tcsetattr(fd, termios.TCSANOW, self._saved)
        except termios.error:
            pass  # a port that hung up has no settings to give back
        finally:
            self._saved = None
            os.close(fd)  # also releases the lock
