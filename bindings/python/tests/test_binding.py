#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""The binding's own tests: the layout check, a read and a write through the emulated
device, each result code as its exception, and the callbacks through a collection.

  TQ4715_MODULE=Tq4715.so TQ4715_EMULATOR=msf-emulator [TQ4715_VERSION=1.2.0-dev] \\
      python3 tests/test_binding.py
"""
from __future__ import annotations

import ctypes
import errno
import gc
import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))

try:
    import serial  # noqa: F401  (named here: the package needs it)
except ImportError:
    sys.exit("pyserial is missing for {}: install python3-serial "
             "(scripts/install-deps.sh test)".format(sys.executable))
import tq4715  # noqa: E402  (from this folder, not an installed copy)
from tq4715 import abi  # noqa: E402

MODULE = os.environ.get("TQ4715_MODULE", "")
EMULATOR = os.environ.get("TQ4715_EMULATOR", "")

ESC = b"\x1b"
STATUS_REQUEST = ESC + b"j"
READ_COMMANDS = (ESC + b"]", ESC + b"T]", ESC + b"B]")


class ScriptedDevice:
    """A channel that answers as the device would, from a script: the reply to a read command
    and the status, which comes only once it has been asked for (so that purge cannot drop
    it). `during_read` runs at each byte the module reads."""

    def __init__(self, reply: bytes = b"", status: bytes = b"p", refuse: OSError | None = None,
                 during_read=None) -> None:
        self.reply, self.status, self.refuse, self.during_read = reply, status, refuse, during_read
        self.pending = bytearray()
        self.calls: list[str] = []

    def open(self) -> None:
        self.calls.append("open")
        if self.refuse is not None:
            raise self.refuse

    def close(self) -> None:
        self.calls.append("close")

    def read_byte(self, timeout: int) -> int | None:
        if self.during_read is not None:
            self.during_read()
        if not self.pending:
            return None
        return self.pending.pop(0)

    def write(self, data: bytes) -> None:
        self.calls.append("write")
        if data in READ_COMMANDS:
            self.pending += self.reply
        elif data == STATUS_REQUEST:
            self.pending += self.status

    def purge(self) -> None:
        self.pending.clear()


class LayoutTest(unittest.TestCase):
    def test_the_headers_layout_passes(self) -> None:
        abi.check_layout()

    def test_a_record_or_table_of_the_wrong_size_is_refused(self) -> None:
        pointer = ctypes.sizeof(ctypes.c_void_p)

        class ShortRecord(ctypes.Structure):  # slots 9-12 one short: 14 slots
            _fields_ = [(name, kind) if name != "reserved9" else (name, ctypes.c_void_p * 3)
                        for name, kind in abi.DeviceRecord._fields_]

        class NarrowOps(ctypes.Structure):  # 32-bit slots on a 64-bit host
            _fields_ = [(name, ctypes.c_uint32) for name, _ in abi.ChannelOps._fields_]

        cases = [
            (ShortRecord, abi.ChannelOps,
             ["ShortRecord is {} bytes, not {}".format(14 * pointer, 15 * pointer),
              "ShortRecord.readCard is at byte {}, not {} (slot 13)".format(
                  12 * pointer, 13 * pointer)]),
            (abi.DeviceRecord, NarrowOps, ["NarrowOps is 20 bytes, not {}".format(5 * pointer)]),
        ]
        for record, ops, words in cases:
            with self.subTest(record=record.__name__, ops=ops.__name__):
                if ctypes.sizeof(ops) == 5 * pointer and ops is NarrowOps:
                    self.skipTest("a 32-bit host: 32-bit slots are its own")
                with self.assertRaises(tq4715.LayoutError) as caught:
                    abi.check_layout(record, ops)
                for word in words:
                    self.assertIn(word, str(caught.exception))


@unittest.skipUnless(MODULE, "TQ4715_MODULE names no module")
class ResultCodeTest(unittest.TestCase):
    """Every result code reaches the caller as its exception, the code and its words in it."""

    def test_each_result_code_is_its_exception(self) -> None:
        busy = OSError(errno.EBUSY, "in use by another program")
        cases = [
            ("open refused", ScriptedDevice(refuse=busy), "read", 2, tq4715.Unavailable, -1),
            ("silence", ScriptedDevice(), "read", 23, tq4715.NoAnswer, -2),
            ("too long", ScriptedDevice(reply=b"\x1bs" + b"1" * 250 + b"?"), "read", 2,
             tq4715.Overflow, -3),
            ("read failed", ScriptedDevice(reply=b"\x1bs1234?", status=b"q"), "read", 2,
             tq4715.ReadFailed, -4),
            ("no separator", ScriptedDevice(), "write", 23, tq4715.NoSeparator, -5),
            ("write failed", ScriptedDevice(status=b"q"), "write", 2, tq4715.WriteFailed, -6),
        ]
        for name, channel, operation, track, error, code in cases:
            with self.subTest(name):
                device = tq4715.Device(channel, MODULE)
                with self.assertRaises(error) as caught:
                    if operation == "read":
                        device.read(track)
                    else:
                        device.write(track, "1234")
                self.assertIsInstance(caught.exception, tq4715.DeviceError)
                self.assertEqual(caught.exception.code, code)
                self.assertEqual(caught.exception.code, tq4715.Result(code))
                self.assertIn("{} {}: {} ({})".format(operation, track,
                                                      tq4715.Result(code).name, code),
                              str(caught.exception))
                # The channel's own failure is the cause; the module closed what it opened.
                if code == -1:
                    self.assertIs(caught.exception.__cause__, busy)
                    self.assertEqual(channel.calls, ["open"])
                elif code == -5:
                    self.assertEqual(channel.calls, [])
                else:
                    self.assertEqual(channel.calls[-1], "close")

    def test_a_channel_exception_is_the_cause_and_the_port_is_closed(self) -> None:
        def fail() -> None:
            raise RuntimeError("the port went away")

        channel = ScriptedDevice(reply=b"\x1bs1234?", during_read=fail)
        with self.assertRaises(tq4715.NoAnswer) as caught:
            tq4715.Device(channel, MODULE).read(2)
        self.assertIsInstance(caught.exception.__cause__, RuntimeError)
        self.assertEqual(channel.calls[-1], "close")

    def test_an_interrupt_in_the_channel_comes_after_close(self) -> None:
        def interrupt() -> None:
            raise KeyboardInterrupt

        channel = ScriptedDevice(reply=b"\x1bs1234?", during_read=interrupt)
        with self.assertRaises(KeyboardInterrupt):
            tq4715.Device(channel, MODULE).read(2)
        self.assertEqual(channel.calls[-1], "close")

    def test_a_selector_out_of_range_makes_no_call(self) -> None:
        channel = ScriptedDevice()
        device = tq4715.Device(channel, MODULE)
        for track in (0, 1, 4, 65559, -23):  # 65559 is 23 in 16 bits
            with self.subTest(track=track), self.assertRaises(ValueError):
                device.read(track)
        with self.assertRaises(ValueError):
            device.write(2, b"12\x0034")
        self.assertEqual(channel.calls, [])

    def test_the_callbacks_outlive_a_collection_amid_the_transaction(self) -> None:
        # Amid the read, a collection and new callbacks that would take the place of freed
        # ones: a binding that let its callbacks go would now call these (or freed memory).
        impostors = []

        def collect() -> None:
            gc.collect()
            impostors.extend(abi.ReadFn(lambda *_: -1) for _ in range(200))

        channel = ScriptedDevice(reply=b"\x1bs1234A5678?", during_read=collect)
        self.assertEqual(tq4715.Device(channel, MODULE).read(23), b"1234|5678")
        self.assertTrue(impostors)


@unittest.skipUnless(MODULE and os.access(EMULATOR, os.X_OK), "no module or msf-emulator")
class EmulatedDeviceTest(unittest.TestCase):
    """Through SerialChannel, on msf-emulator's pseudo-terminal."""

    def setUp(self) -> None:
        self.folder = tempfile.TemporaryDirectory()
        self.port = os.path.join(self.folder.name, "port")
        self.emulator = subprocess.Popen([EMULATOR, "--card", "1234|5678", "--link", self.port],
                                         stdout=subprocess.PIPE)
        self.assertTrue(self.emulator.stdout.readline())  # the port is ready

    def tearDown(self) -> None:
        self.emulator.terminate()
        self.emulator.wait()
        self.emulator.stdout.close()
        self.folder.cleanup()

    def test_a_write_then_reads(self) -> None:
        device = tq4715.Device(tq4715.SerialChannel(self.port), MODULE)
        self.assertEqual(device.read(tq4715.Track.BOTH), b"1234|5678")
        device.write(tq4715.Track.BOTH, "99|111")
        device.write(3, b"222")
        self.assertEqual(device.read(2), b"99")
        self.assertEqual(device.read(23), b"99|222")

    def test_the_example_host_reports_lost_output(self) -> None:
        host = [sys.executable, "-m", "tq4715", "--module", MODULE, "--port", self.port]
        folder = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        with open("/dev/full", "wb") as full:
            done = subprocess.run(host + ["read", "23"], stdout=full, stderr=subprocess.PIPE,
                                  cwd=folder, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"cannot write the output", done.stderr)
        done = subprocess.run(host + ["read", "23"], capture_output=True, cwd=folder,
                              check=False)
        self.assertEqual((done.returncode, done.stdout), (0, b"1234|5678\n"))

    def test_cancel_ends_a_read_waiting_for_a_swipe(self) -> None:
        channel = tq4715.SerialChannel(self.port)
        device = tq4715.Device(channel, MODULE)
        # No read command is answered while the emulator is stopped.
        self.emulator.send_signal(signal.SIGSTOP)
        try:
            threading.Timer(0.3, channel.cancel).start()
            started = time.monotonic()
            with self.assertRaises(tq4715.NoAnswer) as caught:
                device.read(2)
            self.assertLess(time.monotonic() - started, 2)
            self.assertIsInstance(caught.exception.__cause__, tq4715.Cancelled)
        finally:
            self.emulator.send_signal(signal.SIGCONT)
        time.sleep(0.2)  # its answer to the cancelled command is out, for the next flush
        self.assertEqual(device.read(2), b"1234")  # the port was given back


@unittest.skipUnless(importlib.util.find_spec("pip") and importlib.util.find_spec("setuptools"),
                     "no pip or setuptools")
class PackagingTest(unittest.TestCase):
    def test_pip_builds_the_package_offline_with_its_hints(self) -> None:
        here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "python")  # setuptools builds in the source folder
            shutil.copytree(here, source, ignore=shutil.ignore_patterns("tests", "__pycache__"))
            subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation",
                            "--no-deps", "--no-index", "-q", "-w", folder, source], check=True)
            wheel, = [name for name in os.listdir(folder) if name.endswith(".whl")]
            self.assertEqual(wheel, "tq4715-{}-py3-none-any.whl".format(tq4715.__version__))
            with zipfile.ZipFile(os.path.join(folder, wheel)) as archive:
                names = set(archive.namelist())
                metadata = archive.read("tq4715-{}.dist-info/METADATA".format(
                    tq4715.__version__)).decode()
        modules = {"tq4715/" + name for name in os.listdir(os.path.join(here, "tq4715"))
                   if name.endswith(".py")}
        self.assertLessEqual(modules | {"tq4715/py.typed"}, names)
        self.assertIn("Requires-Dist: pyserial", metadata)


class VersionTest(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("TQ4715_VERSION"), "TQ4715_VERSION is not set")
    def test_the_version_is_the_projects(self) -> None:
        version = os.environ["TQ4715_VERSION"]  # 1.2.0-dev in Python's spelling is 1.2.0.dev0
        self.assertEqual(tq4715.__version__, version.replace("-dev", ".dev0"))


if __name__ == "__main__":
    unittest.main()
