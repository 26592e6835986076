# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""Device: the module loaded, its record filled with a channel of yours, read and write."""
from __future__ import annotations

import ctypes
import enum
import os
import sysconfig
import threading
from typing import Callable, Protocol, Union

from . import abi

MODULE_FILE = "Tq4715.so"
MODULE_VARIABLE = "TQ4715_MODULE"


class Track(enum.IntEnum):
    """The track selectors: track 2, track 3, or both ("track2|track3")."""
    TRACK2 = 2
    TRACK3 = 3
    BOTH = 23


class Result(enum.IntEnum):
    """The failure codes of readCard and writeCard, by their names in the headers."""
    errUnavailable = -1
    errNoAnswer = -2
    errOverflow = -3
    errReadFailed = -4
    errNoSeparator = -5
    errWriteFailed = -6


_WORDS = {
    Result.errUnavailable: "the channel is not available",
    Result.errNoAnswer: "no answer from the device",
    Result.errOverflow: "the device sent more than 200 bytes",
    Result.errReadFailed: "the device could not read the card",
    Result.errNoSeparator: "a write of both tracks needs a \"|\" between them",
    Result.errWriteFailed: "the device could not write the card",
}


class Tq4715Error(Exception):
    """Every failure this package raises."""


class ModuleError(Tq4715Error):
    """The module cannot be found or loaded, or is not an msf device plug-in."""


class DeviceError(Tq4715Error):
    """readCard or writeCard answered a failure. `code` is its Result (an int when the module
    answers one this package does not know); `__cause__` is what your channel raised, if
    anything, such as the OSError of a port that would not open."""

    def __init__(self, operation: str, code: int) -> None:
        self.code: Result | int = code
        self.words = "an unknown result code"
        name = "result"
        try:
            self.code = Result(code)
            self.words, name = _WORDS[self.code], self.code.name
        except ValueError:
            pass
        super().__init__("{}: {} ({}): {}".format(operation, name, code, self.words))


class Unavailable(DeviceError):
    """-1: the channel would not open (or a null argument reached the module)."""


class NoAnswer(DeviceError):
    """-2: a read of one byte brought none: a timeout, the deadline, a cancel, a failed port."""


class Overflow(DeviceError):
    """-3: the device's answer did not fit the 200 bytes of the buffer."""


class ReadFailed(DeviceError):
    """-4: the device reported that it could not read the card."""


class NoSeparator(DeviceError):
    """-5: a write of both tracks without a "|"."""


class WriteFailed(DeviceError):
    """-6: the device reported that it could not write the card."""


_ERRORS: dict[int, type[DeviceError]] = {
    Result.errUnavailable: Unavailable, Result.errNoAnswer: NoAnswer,
    Result.errOverflow: Overflow, Result.errReadFailed: ReadFailed,
    Result.errNoSeparator: NoSeparator, Result.errWriteFailed: WriteFailed,
}


class Channel(Protocol):
    """What the module talks to the device through; SerialChannel is one. The module calls
    these during a read or write only, on the calling thread: open first, close last (only
    when open succeeded), purge at most once. Raising is failing: an exception from open
    refuses the transaction (errUnavailable), one from read or write fails the byte
    (errNoAnswer); it reaches you as the DeviceError's cause."""

    def open(self) -> None:
        """Take the port and begin a transaction."""

    def close(self) -> None:
        """End the transaction and release the port."""

    def read_byte(self, timeout: int) -> int | None:
        """One byte of the device's answer within `timeout` units of your choice (always
        10), or None when none came in time."""

    def write(self, data: bytes) -> None:
        """Send every byte of data (one whole command, or all of the text)."""

    def purge(self) -> None:
        """Discard pending input, without waiting."""


def find_module(path: str | os.PathLike[str] | None = None) -> str:
    """The module's full path: `path` itself; else $TQ4715_MODULE; else the module of the
    archive or prefix this package came with (when it is PREFIX/share/tq4715/bindings/python,
    PREFIX/lib/MULTIARCH/tq4715/); else Debian's /usr/lib/MULTIARCH/tq4715/. Always absolute,
    as a bare name would be looked for along the system's library path."""
    if path is None:
        path = os.environ.get(MODULE_VARIABLE) or None
    if path is not None:
        return os.path.abspath(os.fspath(path))
    multiarch = sysconfig.get_config_var("MULTIARCH") or ""
    candidates = []
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    share, tail = os.path.split(here)
    for expected in ("python", "bindings", "tq4715", "share"):
        if tail != expected:
            break
        share, tail = os.path.split(share)
    else:
        prefix = os.path.join(share, tail)
        candidates += [os.path.join(prefix, "lib", multiarch, "tq4715", MODULE_FILE),
                       os.path.join(prefix, "lib", "tq4715", MODULE_FILE)]
    if multiarch:
        candidates.append(os.path.join("/usr/lib", multiarch, "tq4715", MODULE_FILE))
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.normpath(candidate)
    raise ModuleError("no {} found: pass its path, or set {}{}".format(
        MODULE_FILE, MODULE_VARIABLE, " (looked in {})".format(", ".join(candidates))
        if candidates else ""))


Data = Union[bytes, bytearray, str]


class Device:
    """One reader/writer: a record of the module, with your channel in it.

    Device(channel) loads the module find_module() names; Device(channel, module=PATH) that
    one. read() and write() each run one whole transaction on the calling thread; calls on
    one Device are serialised. The record is kept for the Device's life and never freed (the
    module has no release, and it is 120 bytes)."""

    def __init__(self, channel: Channel, module: str | os.PathLike[str] | None = None) -> None:
        abi.check_layout()
        self.channel = channel
        self.module_path = find_module(module)
        try:
            self._library = ctypes.CDLL(self.module_path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
            add = abi.AddDeviceFn(("addDevice", self._library))
        except (OSError, AttributeError) as error:
            raise ModuleError("cannot load {}: {}".format(self.module_path, error)) from None
        record = add()
        if not record:
            raise ModuleError("addDevice of {} returned no record".format(self.module_path))
        self._record = record.contents
        for slot in ("getName", "readCard", "writeCard"):
            if not getattr(self._record, slot):
                raise ModuleError("not a device plug-in: the record of {} has no {}".format(
                    self.module_path, slot))
        kind = self._record.getName()
        if kind != b"msf":
            raise ModuleError("wrong device kind: {} drives {!r}, not 'msf'".format(
                self.module_path, kind))
        # The five callbacks and their table live as long as this Device: the record holds
        # only their addresses, which the garbage collector cannot see.
        self._ops = abi.ChannelOps(abi.OpenFn(self._open), abi.CloseFn(self._close),
                                   abi.ReadFn(self._read), abi.WriteFn(self._write),
                                   abi.PurgeFn(self._purge))
        self._record.channel = ctypes.addressof(self._ops)  # a handle of this Device's own
        self._record.ops = ctypes.pointer(self._ops)
        self._lock = threading.Lock()
        self._running: int | None = None  # the thread in a transaction
        self._raised: BaseException | None = None

    def read(self, track: int = Track.BOTH) -> bytes:
        """The card's data: track 2, track 3, or both as b"track2|track3". On the accepted
        failure (both tracks asked, track 3 unreadable) the last byte is a NUL."""
        selector = _selector(track)
        buffer = (ctypes.c_ubyte * abi.BUFFER_SIZE)()
        result = self._transact("read {}".format(int(selector)),
                                lambda: int(self._record.readCard(self._record, buffer, selector)))
        return bytes(buffer[:result])

    def write(self, track: int, data: Data) -> None:
        """Write data to track 2, track 3, or both ("track2|track3"). A str is ASCII."""
        selector = _selector(track)
        text = data.encode("ascii") if isinstance(data, str) else bytes(data)
        if b"\0" in text:
            raise ValueError("the data holds a NUL, which would end it there")
        string = ctypes.create_string_buffer(text)  # writable: the module lends its "|"
        self._transact("write {}".format(int(selector)),
                       lambda: int(self._record.writeCard(self._record, string, selector)))

    def _transact(self, operation: str, call: Callable[[], int]) -> int:
        if self._running == threading.get_ident():
            raise RuntimeError("a read or write of this Device called from its own channel")
        with self._lock:
            self._running = threading.get_ident()
            self._raised = None
            try:
                result = int(call())
            finally:
                self._running = None
            raised, self._raised = self._raised, None
        if raised is not None and not isinstance(raised, Exception):
            raise raised  # KeyboardInterrupt, SystemExit: after the module has closed
        if result < 0:
            raise _ERRORS.get(result, DeviceError)(operation, result) from raised
        if raised is not None:
            raise raised  # the channel failed although the module succeeded
        return result

    # The callbacks. An exception never crosses into the module (ctypes would print it and
    # answer 0, which open takes for success): it is kept, the module is told of a failure,
    # and _transact raises it once the module has returned.
    def _fail(self, error: BaseException) -> int:
        if self._raised is None:
            self._raised = error
        return -1

    def _open(self, _handle: int | None, _mode: int) -> int:
        try:
            self.channel.open()
            return 0
        except BaseException as error:
            return self._fail(error)

    def _close(self, _handle: int | None) -> int:
        try:
            self.channel.close()
            return 0
        except BaseException as error:
            return self._fail(error)

    def _read(self, _handle: int | None, byte: int | None, count: int, timeout: int) -> int:
        try:
            if byte is None or count < 1:
                return -1
            value = self.channel.read_byte(timeout)
            if value is None:
                return 0
            ctypes.memmove(byte, bytes((value,)), 1)
            return 1
        except BaseException as error:
            return self._fail(error)

    def _write(self, _handle: int | None, data: int | None, count: int) -> int:
        try:
            self.channel.write(ctypes.string_at(data, count) if data and count > 0 else b"")
            return count
        except BaseException as error:
            return self._fail(error)

    def _purge(self, _handle: int | None) -> int:
        try:
            self.channel.purge()
            return 0
        except BaseException as error:
            return self._fail(error)


def _selector(track: int) -> Track:
    """The selector, or ValueError before any channel call: a 16-bit argument would take
    65559 for 23."""
    try:
        return Track(track)
    except ValueError:
        raise ValueError("track {!r}: 2, 3 or 23".format(track)) from None
