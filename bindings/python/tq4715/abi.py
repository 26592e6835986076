# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""The thin layer: plugin/device_record.h and plugin/channel_ops.h in ctypes.

Every function on either side of the boundary is cdecl (CFUNCTYPE); the record is 15
pointer-wide slots and the channel table 5, as the headers lay them out and assert.
Results of readCard and writeCard are 16-bit (c_int16), those of the channel 32-bit.
"""
from __future__ import annotations

import ctypes
from typing import Any, Sequence

# The channel's five operations, each taking the record's handle first.
OpenFn = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32)
CloseFn = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)
ReadFn = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32,
                          ctypes.c_int32)
WriteFn = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)
PurgeFn = CloseFn


class ChannelOps(ctypes.Structure):
    """The host's table: slots 0 to 4."""
    _fields_ = [
        ("open", OpenFn),
        ("close", CloseFn),
        ("read", ReadFn),
        ("write", WriteFn),
        ("purge", PurgeFn),
    ]


class DeviceRecord(ctypes.Structure):
    """The record addDevice returns; its fields are set below, as the slots refer to it."""


GetNameFn = ctypes.CFUNCTYPE(ctypes.c_char_p)
# The buffer is the host's 200 bytes; the string must be writable (the plug-in lends its
# first "|"), so it is a char pointer that a bytes object cannot be passed as.
ReadCardFn = ctypes.CFUNCTYPE(ctypes.c_int16, ctypes.POINTER(DeviceRecord),
                              ctypes.POINTER(ctypes.c_ubyte), ctypes.c_int16)
WriteCardFn = ctypes.CFUNCTYPE(ctypes.c_int16, ctypes.POINTER(DeviceRecord),
                               ctypes.POINTER(ctypes.c_char), ctypes.c_int16)

DeviceRecord._fields_ = [
    ("reserved0", ctypes.c_void_p),
    ("channel", ctypes.c_void_p),
    ("reserved2", ctypes.c_void_p * 5),
    ("getName", GetNameFn),
    ("ops", ctypes.POINTER(ChannelOps)),
    ("reserved9", ctypes.c_void_p * 4),
    ("readCard", ReadCardFn),
    ("writeCard", WriteCardFn),
]

AddDeviceFn = ctypes.CFUNCTYPE(ctypes.POINTER(DeviceRecord))

BUFFER_SIZE = 200  # what readCard may fill

# The slot each field sits in, as the headers assert it.
RECORD_SLOTS: tuple[tuple[str, int], ...] = (
    ("channel", 1), ("getName", 7), ("ops", 8), ("readCard", 13), ("writeCard", 14))
OPS_SLOTS: tuple[tuple[str, int], ...] = (
    ("open", 0), ("close", 1), ("read", 2), ("write", 3), ("purge", 4))


class LayoutError(Exception):
    """The ctypes layout of a structure is not the one the module shares with its host."""


def check_layout(record: Any = DeviceRecord, ops: Any = ChannelOps) -> None:
    """Raises LayoutError unless the record is 15 pointers wide and the table 5, each field
    in its slot. Called when a module is loaded; the arguments are there for other layouts."""
    pointer = ctypes.sizeof(ctypes.c_void_p)
    problems = []
    for kind, slots, count in ((record, RECORD_SLOTS, 15), (ops, OPS_SLOTS, 5)):
        problems.extend(_layout_problems(kind, slots, count, pointer))
    if problems:
        raise LayoutError("the ctypes layout differs from the module's ({}-bit): {}".format(
            8 * pointer, "; ".join(problems)))


def _layout_problems(kind: Any, slots: Sequence[tuple[str, int]], count: int,
                     pointer: int) -> list[str]:
    problems = []
    if ctypes.sizeof(kind) != count * pointer:
        problems.append("{} is {} bytes, not {} ({} slots of {})".format(
            kind.__name__, ctypes.sizeof(kind), count * pointer, count, pointer))
    for name, slot in slots:
        field = getattr(kind, name, None)
        if field is None:
            problems.append("{} has no field {}".format(kind.__name__, name))
        elif field.offset != slot * pointer:
            problems.append("{}.{} is at byte {}, not {} (slot {})".format(
                kind.__name__, name, field.offset, slot * pointer, slot))
    return problems
