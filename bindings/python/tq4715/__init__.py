# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""Python binding of the Tq4715 magnetic-stripe reader/writer plug-in.

    from tq4715 import Device, SerialChannel, Track
    device = Device(SerialChannel("/dev/ttyUSB0"))
    data = device.read(Track.BOTH)        # b"track2|track3"
    device.write(Track.BOTH, "1234|5678")

Failures raise DeviceError (one subclass per result code); the thin layer over the C headers
is tq4715.abi. See README.md and docs/bindings.md.
"""
from ._version import __version__
from .abi import LayoutError, check_layout
from .device import (Channel, Device, DeviceError, ModuleError, NoAnswer, NoSeparator,
                     Overflow, ReadFailed, Result, Tq4715Error, Track, Unavailable, WriteFailed,
                     find_module)
from .serial_channel import Cancelled, SerialChannel

__all__ = [
    "__version__", "Cancelled", "Channel", "Device", "DeviceError", "LayoutError",
    "ModuleError", "NoAnswer", "NoSeparator", "Overflow", "ReadFailed", "Result",
    "SerialChannel", "Tq4715Error", "Track", "Unavailable", "WriteFailed", "check_layout",
    "find_module",
]
