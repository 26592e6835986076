// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
//
// The Tq4715 module for C# hosts: the record and the channel table of device_record.h and
// channel_ops.h (Native), a Device class over them, and a serial-port channel that does a
// host's duties. One file: Mono's mcs builds it on Linux, and .NET's compiler unchanged on
// Windows. Copy it into your project.
//
//   using (var device = new Device("/usr/lib/x86_64-linux-gnu/tq4715/Tq4715.so",
//                                  new SerialChannel("/dev/ttyUSB0"))) {
//     CardData card = device.Read(Tracks.Both);     // card.Track2, card.Track3
//     device.Write(Tracks.Both, "1234567890|12345");
//   }
//
// Every function that crosses the boundary is cdecl. The plug-in calls the channel back
// through five delegates that live in static fields, so the garbage collector never frees
// them while a record can call them; an exception a channel throws never crosses the
// plug-in's frames: it fails the transaction and comes back as the DeviceException's cause.
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

namespace Tq4715 {

/// <summary>The track selector of a read or a write.</summary>
public enum Tracks : short {
  Track2 = 2,
  Track3 = 3,
  /// <summary>Both tracks: "TRACK2|TRACK3".</summary>
  Both = 23,
}

/// <summary>The module's failures, as readCard and writeCard return them (16-bit).</summary>
public enum ResultCode : short {
  /// <summary>errUnavailable: the selector is not 2, 3 or 23, or the channel did not
  /// open.</summary>
  Unavailable = -1,
  /// <summary>errNoAnswer: a byte did not come (timeout, deadline, cancel, hang-up).</summary>
  NoAnswer = -2,
  /// <summary>errOverflow: the card holds more data than the 200-byte buffer.</summary>
  Overflow = -3,
  /// <summary>errReadFailed: the device could not read the card.</summary>
  ReadFailed = -4,
  /// <summary>errNoSeparator: both tracks were asked for but the text has no "|".</summary>
  NoSeparator = -5,
  /// <summary>errWriteFailed: the device could not write the card.</summary>
  WriteFailed = -6,
}

/// <summary>A read or write that the module answered with a result code.</summary>
public class DeviceException : Exception {
  public DeviceException(string operation, short value, Exception cause)
      : base(Describe(operation, value, cause), cause) {
    Code = (ResultCode)value;
  }

  /// <summary>The result code; a value the module does not document stays as it came.</summary>
  public ResultCode Code { get; private set; }

  /// <summary>The code's name and words, e.g. "errNoAnswer (-2): the device did not answer
  /// in time".</summary>
  public static string Words(short value) {
    switch (value) {
      case -1: return "errUnavailable (-1): the channel is not available";
      case -2: return "errNoAnswer (-2): the device did not answer in time";
      case -3: return "errOverflow (-3): the card holds more data than the 200-byte buffer";
      case -4: return "errReadFailed (-4): the device could not read the card";
      case -5:
        return "errNoSeparator (-5): both tracks were asked for but the text has no \"|\"";
      case -6: return "errWriteFailed (-6): the device could not write the card";
      default: return "result code " + value + ", which the module does not document";
    }
  }

  static string Describe(string operation, short value, Exception cause) {
    string text = operation + ": " + Words(value);
    return cause == null ? text : text + ": " + cause.Message;
  }
}

/// <summary>A module that cannot be used: not found, no addDevice, no record, another kind of
/// device, or a slot it left empty.</summary>
public class ModuleException : Exception {
  public ModuleException(string message) : base(message) {}
}

/// <summary>This file's record or channel table does not have the layout the module shares:
/// 15 (or 5) pointer-wide slots, slot k at k pointers.</summary>
public class LayoutException : Exception {
  public LayoutException(string message) : base(message) {}
}

/// <summary>What a read gave. Text is one character per byte (Latin-1).</summary>
public sealed class CardData {
  readonly bool both;

  internal CardData(Tracks tracks, byte[] bytes) {
    Bytes = bytes;
    both = tracks == Tracks.Both;
    string text = Native.Text(bytes, bytes.Length);
    if (tracks == Tracks.Track2) {
      Track2 = text;
    } else if (tracks == Tracks.Track3) {
      Track3 = text;
    } else {
      // The module's accepted failure: track 2 read, track 3 not; a NUL ends the data.
      bool track3Lost = text.EndsWith("\0", StringComparison.Ordinal);
      if (track3Lost) {
        text = text.Substring(0, text.Length - 1);
      }
      int bar = text.IndexOf('|');
      Track2 = bar < 0 ? text : text.Substring(0, bar);
      Track3 = bar < 0 || track3Lost ? null : text.Substring(bar + 1);
    }
  }

  /// <summary>Track 2's text; null when it was not asked for.</summary>
  public string Track2 { get; private set; }
  /// <summary>Track 3's text; null when it was not asked for, or when a read of both tracks
  /// gave track 2 only (the device could not read track 3).</summary>
  public string Track3 { get; private set; }
  /// <summary>The bytes the module stored, as it stored them ("TRACK2|TRACK3" for both).</summary>
  public byte[] Bytes { get; private set; }

  /// <summary>"TRACK2|TRACK3" for both tracks (nothing after the "|" when track 3 was not
  /// read), else the track's text.</summary>
  public override string ToString() { return both ? Track2 + "|" + Track3 : Track2 ?? Track3; }
}

/// <summary>
/// The host's channel: the five operations through which every byte between the module and the
/// device passes, called on the thread that called Read or Write. In each transaction Open
/// comes first; Close comes once, last, whenever Open returned. An exception from Open, Read,
/// Write or Purge fails the transaction (the module sees a failed call) and becomes the
/// DeviceException's cause; the Close of a transaction whose Open threw is not called, and an
/// exception from Close is the cause only of a transaction that failed anyway.
/// </summary>
public interface IChannel {
  /// <summary>Takes the device's line for one transaction; throw when it is not available.
  /// cancel: the caller's, for the whole transaction.</summary>
  void Open(CancellationToken cancel);
  /// <summary>Ends the transaction and gives the line back.</summary>
  void Close();
  /// <summary>Waits up to timeout units (the module passes 10; the unit is the channel's) for
  /// bytes, stores them from buffer[0] and returns how many: 0 when none came in time. Throw
  /// on a failure (a line that hung up, the deadline, a cancel).</summary>
  int Read(byte[] buffer, int timeout);
  /// <summary>Sends every byte, or throws.</summary>
  void Write(byte[] bytes);
  /// <summary>Discards pending input, without waiting.</summary>
  void Purge();
}

/// <summary>The layouts of device_record.h and channel_ops.h, and the module's entry
/// points.</summary>
public static class Native {
  /// <summary>The record addDevice returns: 15 pointer-wide slots (120 bytes in a 64-bit
  /// process, 60 in a 32-bit one). The module writes 7, 13 and 14; the host 1 and 8.</summary>
  [StructLayout(LayoutKind.Sequential)]
  public struct DeviceRecord {
    public IntPtr Reserved0;
    public IntPtr Channel; // slot 1: the handle passed to every channel call
    public IntPtr Reserved2, Reserved3, Reserved4, Reserved5, Reserved6;
    public IntPtr GetName; // slot 7: GetNameFn
    public IntPtr Ops;     // slot 8: the ChannelOps table
    public IntPtr Reserved9, Reserved10, Reserved11, Reserved12;
    public IntPtr ReadCard;  // slot 13: ReadCardFn
    public IntPtr WriteCard; // slot 14: WriteCardFn
  }

  /// <summary>The host's table of five channel functions.</summary>
  [StructLayout(LayoutKind.Sequential)]
  public struct ChannelOps {
    public IntPtr Open, Close, Read, Write, Purge;
  }

  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate IntPtr AddDeviceFn();
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate IntPtr GetNameFn(); // const char*: static, never to be freed
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate short ReadCardFn(IntPtr record, IntPtr buffer, short track);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate short WriteCardFn(IntPtr record, IntPtr data, short track);

  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate int OpenFn(IntPtr handle, int mode);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate int CloseFn(IntPtr handle);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate int ReadFn(IntPtr handle, IntPtr bytes, int count, int timeout);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate int WriteFn(IntPtr handle, IntPtr bytes, int count);
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
  public delegate int PurgeFn(IntPtr handle);

  /// <summary>What readCard may fill.</summary>
  public const int BufferSize = 200;

  static readonly string[] recordSlots = {"Channel", "1", "GetName", "7", "Ops", "8",
                                          "ReadCard", "13", "WriteCard", "14"};
  static readonly string[] opsSlots = {"Open", "0", "Close", "1", "Read", "2", "Write", "3",
                                       "Purge", "4"};

  /// <summary>Checks a record type against the module's: 15 pointer widths, and each slot
  /// the host uses at its place. Throws LayoutException naming the difference.</summary>
  public static void CheckRecord(Type record) { CheckSlots(record, 15, recordSlots); }

  /// <summary>Checks a channel table type: 5 pointer widths, the functions in slot order.</summary>
  public static void CheckOps(Type ops) { CheckSlots(ops, 5, opsSlots); }

  static void CheckSlots(Type type, int slots, string[] named) {
    int width = IntPtr.Size;
    string process = (8 * width) + "-bit";
    int size = Marshal.SizeOf(type);
    if (size != slots * width) {
      throw new LayoutException(type.FullName + " is " + size + " bytes; the module's is " +
                                slots + " pointer-wide slots, " + (slots * width) +
                                " bytes in this " + process + " process");
    }
    for (int i = 0; i < named.Length; i += 2) {
      int slot = int.Parse(named[i + 1]);
      long at;
      try {
        at = Marshal.OffsetOf(type, named[i]).ToInt64();
      } catch (ArgumentException) {
        throw new LayoutException(type.FullName + " has no field " + named[i] + " (slot " +
                                  slot + ")");
      }
      if (at != slot * width) {
        throw new LayoutException(type.FullName + "." + named[i] + " is at byte " + at +
                                  "; slot " + slot + " is at byte " + (slot * width) +
                                  " in this " + process + " process");
      }
    }
  }

  internal static bool IsWindows {
    get { return Environment.OSVersion.Platform == PlatformID.Win32NT; }
  }

  /// <summary>Bytes as text, one character per byte.</summary>
  internal static string Text(byte[] bytes, int count) {
    var text = new StringBuilder(count);
    for (int i = 0; i < count; ++i) {
      text.Append((char)bytes[i]);
    }
    return text.ToString();
  }

  // The modules loaded, by full path: never unloaded, since records point into them.
  static readonly Dictionary<string, AddDeviceFn> modules = new Dictionary<string, AddDeviceFn>();

  /// <summary>Loads the module at path (made absolute: a bare name would be searched for like
  /// a system library) and resolves addDevice.</summary>
  public static AddDeviceFn Load(string path) {
    if (string.IsNullOrEmpty(path)) {
      throw new ArgumentException("the module's path is empty", "path");
    }
    string full = Path.GetFullPath(path);
    lock (modules) {
      AddDeviceFn add;
      if (modules.TryGetValue(full, out add)) {
        return add;
      }
      IntPtr entry = IsWindows ? Windows.Resolve(full) : Posix.Resolve(full);
      add = (AddDeviceFn)Marshal.GetDelegateForFunctionPointer(entry, typeof(AddDeviceFn));
      modules[full] = add;
      return add;
    }
  }

  /// <summary>Gives back a record: free() of the C runtime that allocated it.</summary>
  internal static void Free(IntPtr record) {
    if (IsWindows) {
      Windows.free(record);
    } else {
      Posix.free(record);
    }
  }

  static class Posix {
    const int RTLD_NOW = 2;

    [DllImport("libdl.so.2")]
    static extern IntPtr dlopen([MarshalAs(UnmanagedType.LPStr)] string path, int mode);
    [DllImport("libdl.so.2")]
    static extern IntPtr dlsym(IntPtr module, [MarshalAs(UnmanagedType.LPStr)] string name);
    [DllImport("libdl.so.2")]
    static extern IntPtr dlerror();
    [DllImport("libc")]
    internal static extern void free(IntPtr pointer);

    internal static IntPtr Resolve(string path) {
      IntPtr module = dlopen(path, RTLD_NOW);
      if (module == IntPtr.Zero) {
        throw new ModuleException("cannot load " + path + ": " +
                                  Marshal.PtrToStringAnsi(dlerror()));
      }
      IntPtr entry = dlsym(module, "addDevice");
      if (entry == IntPtr.Zero) {
        throw new ModuleException(path + " has no addDevice: not a device plug-in");
      }
      return entry;
    }
  }

  static class Windows {
    [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
    static extern IntPtr LoadLibraryW(string path);
    [DllImport("kernel32.dll", CharSet = CharSet.Ansi, SetLastError = true)]
    static extern IntPtr GetProcAddress(IntPtr module, string name);
    // The DLL allocates its records with msvcrt.dll's calloc.
    [DllImport("msvcrt.dll", CallingConvention = CallingConvention.Cdecl)]
    internal static extern void free(IntPtr pointer);

    internal static IntPtr Resolve(string path) {
      IntPtr module = LoadLibraryW(path);
      if (module == IntPtr.Zero) {
        throw new ModuleException("cannot load " + path + ": " +
                                  new Win32Exception(Marshal.GetLastWin32Error()).Message);
      }
      IntPtr entry = GetProcAddress(module, "addDevice");
      if (entry == IntPtr.Zero) {
        throw new ModuleException(path + " has no addDevice: not a device plug-in");
      }
      return entry;
    }
  }
}

/// <summary>
/// One record of the module, driven through a channel of yours. Read and Write each run one
/// whole transaction on the calling thread; calls on one Device take turns. Dispose gives the
/// record back. The channel stays yours.
/// </summary>
public sealed class Device : IDisposable {
  readonly object turn = new object();
  readonly Native.ReadCardFn readCard;
  readonly Native.WriteCardFn writeCard;
  readonly ChannelCalls calls;
  IntPtr record;
  GCHandle handle; // slot 1: the way back from the module's calls to this device's channel
  bool busy;

  /// <summary>Loads the module (a path), creates a record and gives it the channel.
  /// Throws LayoutException, ModuleException.</summary>
  public Device(string modulePath, IChannel channel) {
    if (channel == null) {
      throw new ArgumentNullException("channel");
    }
    Native.CheckRecord(typeof(Native.DeviceRecord));
    Native.CheckOps(typeof(Native.ChannelOps));
    Native.AddDeviceFn add = Native.Load(modulePath);
    IntPtr made = add();
    if (made == IntPtr.Zero) {
      throw new ModuleException("addDevice of " + modulePath + " returned no record");
    }
    try {
      var slots = (Native.DeviceRecord)Marshal.PtrToStructure(made, typeof(Native.DeviceRecord));
      if (slots.GetName == IntPtr.Zero || slots.ReadCard == IntPtr.Zero ||
          slots.WriteCard == IntPtr.Zero) {
        throw new ModuleException("the record of " + modulePath +
                                  " leaves getName, readCard or writeCard empty");
      }
      var getName = (Native.GetNameFn)Marshal.GetDelegateForFunctionPointer(
          slots.GetName, typeof(Native.GetNameFn));
      Kind = Marshal.PtrToStringAnsi(getName());
      if (Kind != "msf") {
        throw new ModuleException(modulePath + " drives \"" + Kind + "\" devices, not \"msf\"");
      }
      readCard = (Native.ReadCardFn)Marshal.GetDelegateForFunctionPointer(
          slots.ReadCard, typeof(Native.ReadCardFn));
      writeCard = (Native.WriteCardFn)Marshal.GetDelegateForFunctionPointer(
          slots.WriteCard, typeof(Native.WriteCardFn));
    } catch {
      Native.Free(made);
      throw;
    }
    calls = new ChannelCalls(channel);
    handle = GCHandle.Alloc(calls);
    record = made;
    Marshal.WriteIntPtr(record, Marshal.OffsetOf(typeof(Native.DeviceRecord), "Channel").ToInt32(),
                        GCHandle.ToIntPtr(handle));
    Marshal.WriteIntPtr(record, Marshal.OffsetOf(typeof(Native.DeviceRecord), "Ops").ToInt32(),
                        ChannelCalls.Table);
    Channel = channel;
  }

  /// <summary>Over a serial port: a new SerialChannel(port).</summary>
  public Device(string modulePath, string port) : this(modulePath, new SerialChannel(port)) {}

  /// <summary>The device kind the module reports: "msf".</summary>
  public string Kind { get; private set; }

  public IChannel Channel { get; private set; }

  /// <summary>Reads the tracks. Throws DeviceException with the module's result code.</summary>
  public CardData Read(Tracks tracks, CancellationToken cancel = default(CancellationToken)) {
    IntPtr buffer = Marshal.AllocHGlobal(Native.BufferSize);
    try {
      Exception failure;
      short result = Run(cancel, () => readCard(record, buffer, (short)tracks), out failure);
      if (result < 0) {
        throw new DeviceException("read " + (short)tracks, result, failure);
      }
      var bytes = new byte[Math.Min((int)result, Native.BufferSize)];
      Marshal.Copy(buffer, bytes, 0, bytes.Length);
      return new CardData(tracks, bytes);
    } finally {
      Clear(buffer, Native.BufferSize); // card data is a secret
      Marshal.FreeHGlobal(buffer);
    }
  }

  /// <summary>Writes text (for Both: "TRACK2|TRACK3"), one character per byte, U+0000 and
  /// above U+00FF refused. Throws DeviceException with the module's result code.</summary>
  public void Write(Tracks tracks, string text,
                    CancellationToken cancel = default(CancellationToken)) {
    if (text == null) {
      throw new ArgumentNullException("text");
    }
    for (int i = 0; i < text.Length; ++i) {
      if (text[i] == '\0' || text[i] > '\u00ff') {
        throw new ArgumentException(string.Format(
            "the character U+{0:X4} at place {1} cannot be sent: each character is one byte, " +
            "U+0001 to U+00FF", (int)text[i], i + 1), "text");
      }
    }
    // The module's string must be writable (it lends the "|" during the call) and
    // NUL-terminated: a copy of ours in unmanaged memory.
    int size = text.Length + 1;
    IntPtr data = Marshal.AllocHGlobal(size);
    try {
      for (int i = 0; i < text.Length; ++i) {
        Marshal.WriteByte(data, i, (byte)text[i]);
      }
      Marshal.WriteByte(data, text.Length, 0);
      Exception failure;
      short result = Run(cancel, () => writeCard(record, data, (short)tracks), out failure);
      if (result != 0) {
        throw new DeviceException("write " + (short)tracks, result, failure);
      }
    } finally {
      Clear(data, size);
      Marshal.FreeHGlobal(data);
    }
  }

  // One transaction, its result and what of the channel failed it, in this device's turn.
  short Run(CancellationToken cancel, Func<short> transaction, out Exception failure) {
    lock (turn) {
      if (record == IntPtr.Zero) {
        throw new ObjectDisposedException("Device");
      }
      if (busy) {
        throw new InvalidOperationException(
            "a channel call of this device started another read or write");
      }
      busy = true;
      try {
        calls.Begin(cancel);
        short result = transaction();
        failure = calls.Failure;
        return result;
      } finally {
        busy = false;
        GC.KeepAlive(this);
      }
    }
  }

  static void Clear(IntPtr memory, int size) {
    for (int i = 0; i < size; ++i) {
      Marshal.WriteByte(memory, i, 0);
    }
  }

  /// <summary>Gives the record back (free() of the module's C runtime).</summary>
  public void Dispose() {
    lock (turn) {
      if (busy) {
        throw new InvalidOperationException("a channel call of this device disposed it");
      }
      Release();
    }
    GC.SuppressFinalize(this);
  }

  ~Device() { Release(); }

  void Release() {
    if (record != IntPtr.Zero) {
      Native.Free(record);
      record = IntPtr.Zero;
    }
    if (handle.IsAllocated) {
      handle.Free();
    }
  }
}

/// <summary>The five functions the module calls, and the one table that holds them: static, so
/// they live as long as the process and no record can call a collected delegate. Each finds
/// its device's channel through the handle in slot 1, and turns an exception into a failed
/// call, kept for the DeviceException.</summary>
sealed class ChannelCalls {
  static readonly Native.OpenFn open = OnOpen;
  static readonly Native.CloseFn close = OnClose;
  static readonly Native.ReadFn read = OnRead;
  static readonly Native.WriteFn write = OnWrite;
  static readonly Native.PurgeFn purge = OnPurge;
  internal static readonly IntPtr Table = MakeTable();

  readonly IChannel channel;
  CancellationToken cancel;

  internal ChannelCalls(IChannel channel) { this.channel = channel; }

  /// <summary>What failed the transaction: the first exception of the channel, or of this
  /// layer. Null when the channel did nothing wrong.</summary>
  internal Exception Failure { get; private set; }

  internal void Begin(CancellationToken token) {
    cancel = token;
    Failure = null;
  }

  static IntPtr MakeTable() {
    var ops = new Native.ChannelOps {
      Open = Marshal.GetFunctionPointerForDelegate(open),
      Close = Marshal.GetFunctionPointerForDelegate(close),
      Read = Marshal.GetFunctionPointerForDelegate(read),
      Write = Marshal.GetFunctionPointerForDelegate(write),
      Purge = Marshal.GetFunctionPointerForDelegate(purge),
    };
    IntPtr table = Marshal.AllocHGlobal(Marshal.SizeOf(typeof(Native.ChannelOps)));
    Marshal.StructureToPtr(ops, table, false);
    return table; // never freed: records may point to it
  }

  static ChannelCalls Of(IntPtr handle) { return (ChannelCalls)GCHandle.FromIntPtr(handle).Target; }

  // Each of the five: the channel's answer, or the failure code once it threw.
  int Fail(Exception error) {
    if (Failure == null) {
      Failure = error;
    }
    return -1;
  }

  static int OnOpen(IntPtr handle, int mode) {
    ChannelCalls calls = Of(handle);
    try {
      calls.channel.Open(calls.cancel);
      return 0;
    } catch (Exception error) {
      return calls.Fail(error);
    }
  }

  static int OnClose(IntPtr handle) {
    ChannelCalls calls = Of(handle);
    try {
      calls.channel.Close();
      return 0;
    } catch (Exception error) {
      return calls.Fail(error);
    }
  }

  // After a failure the channel is not asked again: the transaction is over but for Close.
  static int OnRead(IntPtr handle, IntPtr bytes, int count, int timeout) {
    ChannelCalls calls = Of(handle);
    if (calls.Failure != null || count < 1) {
      return -1;
    }
    try {
      var buffer = new byte[count];
      int got = calls.channel.Read(buffer, timeout);
      if (got < 0 || got > count) {
        throw new InvalidOperationException(calls.channel.GetType().Name + ".Read returned " +
                                            got + " for " + count + " bytes");
      }
      Marshal.Copy(buffer, 0, bytes, got);
      return got;
    } catch (Exception error) {
      return calls.Fail(error);
    }
  }

  static int OnWrite(IntPtr handle, IntPtr bytes, int count) {
    ChannelCalls calls = Of(handle);
    if (calls.Failure != null || count < 0) {
      return -1;
    }
    try {
      var buffer = new byte[count];
      Marshal.Copy(bytes, buffer, 0, count);
      calls.channel.Write(buffer);
      return count;
    } catch (Exception error) {
      return calls.Fail(error);
    }
  }

  static int OnPurge(IntPtr handle) {
    ChannelCalls calls = Of(handle);
    if (calls.Failure != null) {
      return -1;
    }
    try {
      calls.channel.Purge();
      return 0;
    } catch (Exception error) {
      return calls.Fail(error);
    }
  }
}

/// <summary>
/// A serial port as the device's channel, doing a host's duties: opened for one transaction at
/// a time, exclusively and without waiting for a carrier; raw 8N1 at BaudRate, no flow control;
/// stale input flushed at open and a quiet line awaited; each read waits timeout × TimeoutUnit
/// (10 s by default, time to swipe); the whole transaction ends at Deadline; a cancel fails the
/// pending read or write within 0.1 s; Close puts the port's settings back. Linux: the C
/// library (open, termios, poll). Windows: CreateFileW on \\.\COMn.
/// </summary>
public sealed class SerialChannel : IChannel {
  internal const int SliceMs = 100;    // how often a wait looks at the cancel and the deadline
  internal const int QuietMs = 10;     // a quiet line: no byte for 10 ms, some byte times
  internal const int QuietMostMs = 250; // the wait for a quiet line ends after this

  readonly IPort port;
  readonly Stopwatch clock = new Stopwatch();
  CancellationToken cancel;
  int active; // 1 from Open to Close

  public SerialChannel(string port) {
    if (string.IsNullOrEmpty(port)) {
      throw new ArgumentException("the port's name is empty", "port");
    }
    Port = port;
    BaudRate = 9600;
    TimeoutUnit = TimeSpan.FromSeconds(1);
    Deadline = TimeSpan.FromSeconds(30);
    this.port = Native.IsWindows ? (IPort)new WindowsPort(port) : new PosixPort(port);
  }

  public string Port { get; private set; }
  /// <summary>1200 to 230400; 9600 unless the device was set to another.</summary>
  public int BaudRate { get; set; }
  /// <summary>What one unit of the module's read timeout (it passes 10) lasts.</summary>
  public TimeSpan TimeoutUnit { get; set; }
  /// <summary>The longest a whole read or write may take, open to close; Zero for none.</summary>
  public TimeSpan Deadline { get; set; }

  public void Open(CancellationToken cancel) {
    cancel.ThrowIfCancellationRequested();
    // One transaction at a time: a second one (another Device on this channel) is refused
    // as another program would be, and leaves the first one's port alone.
    if (Interlocked.Exchange(ref active, 1) != 0) {
      throw new IOException(Port + " is in use by another transaction of this channel");
    }
    try {
      this.cancel = cancel;
      clock.Restart();
      port.Open(BaudRate);
      try {
        port.Flush();
        AwaitQuiet();
      } catch {
        port.Close();
        throw;
      }
    } catch {
      active = 0;
      throw;
    }
  }

  public void Close() {
    port.Close();
    active = 0;
  }

  public int Read(byte[] buffer, int timeout) {
    long waitMs = (long)Math.Max(0, timeout) * (long)TimeoutUnit.TotalMilliseconds;
    long end = clock.ElapsedMilliseconds + waitMs;
    for (;;) {
      CheckGoingOn(); // also between bytes: a chattering line never lets a read end empty
      long slice = Math.Min(end - clock.ElapsedMilliseconds, SliceMs);
      if (slice <= 0) {
        return 0;
      }
      int got = port.Read(buffer, (int)Math.Min(slice, LeftMs()));
      if (got > 0) {
        return got;
      }
    }
  }

  public void Write(byte[] bytes) {
    int sent = 0;
    while (sent < bytes.Length) {
      CheckGoingOn();
      sent += port.Write(bytes, sent, (int)Math.Min(SliceMs, LeftMs()));
    }
  }

  public void Purge() { port.Flush(); }

  // What comes after the flush (a status the device sends late for an earlier transaction)
  // is no answer either: dropped until no byte has come for QuietMs.
  void AwaitQuiet() {
    long most = clock.ElapsedMilliseconds + QuietMostMs;
    var dropped = new byte[64];
    while (clock.ElapsedMilliseconds < most && port.Read(dropped, QuietMs) > 0) {
    }
  }

  long LeftMs() {
    if (Deadline <= TimeSpan.Zero) {
      return long.MaxValue;
    }
    return Math.Max(1, (long)Deadline.TotalMilliseconds - clock.ElapsedMilliseconds);
  }

  void CheckGoingOn() {
    cancel.ThrowIfCancellationRequested();
    if (Deadline > TimeSpan.Zero && clock.Elapsed >= Deadline) {
      throw new TimeoutException("the deadline of " +
                                 Deadline.TotalSeconds.ToString(CultureInfo.InvariantCulture) +
                                 " s passed");
    }
  }
}

/// <summary>A serial port's own calls, one platform each. Waits are in milliseconds and short
/// (a slice): the channel above keeps the timeout, the deadline and the cancel.</summary>
interface IPort {
  void Open(int baud);    // exclusively, raw 8N1, no flow control, the settings saved
  void Close();           // the settings back, the port released
  int Read(byte[] buffer, int waitMs);                   // bytes, 0 when none came; throws
  int Write(byte[] bytes, int offset, int waitMs);       // bytes sent, 0 when the line is full
  void Flush();           // discards pending input
}

/// <summary>Linux: open with O_NOCTTY | O_NONBLOCK, an exclusive flock, termios, poll.
/// The constants are Linux's on x86, x86-64 and ARM.</summary>
sealed class PosixPort : IPort {
  const int O_RDWR = 2, O_NOCTTY = 0x100, O_NONBLOCK = 0x800, O_CLOEXEC = 0x80000;
  const int LOCK_EX = 2, LOCK_NB = 4;
  const int TCSANOW = 0, TCIFLUSH = 0;
  const short POLLIN = 1, POLLOUT = 4;
  const int EINTR = 4, EAGAIN = 11;
  // struct termios begins with c_iflag, c_oflag, c_cflag, c_lflag (32 bits each); the rest
  // is cfmakeraw's and cfset*speed's. 256 bytes hold glibc's 60 with room to spare.
  const int TermiosSize = 256, IflagAt = 0, CflagAt = 8;
  const uint IXOFF = 0x1000, CSTOPB = 0x40, CREAD = 0x80, CLOCAL = 0x800, CRTSCTS = 0x80000000;

  [StructLayout(LayoutKind.Sequential)]
  struct PollFd {
    public int Fd;
    public short Events, Revents;
  }

  [DllImport("libc", SetLastError = true)]
  static extern int open([MarshalAs(UnmanagedType.LPStr)] string path, int flags);
  [DllImport("libc", SetLastError = true)]
  static extern int close(int fd);
  [DllImport("libc", SetLastError = true)]
  static extern int flock(int fd, int operation);
  [DllImport("libc", SetLastError = true)]
  static extern int tcgetattr(int fd, IntPtr termios);
  [DllImport("libc", SetLastError = true)]
  static extern int tcsetattr(int fd, int when, IntPtr termios);
  [DllImport("libc")]
  static extern void cfmakeraw(IntPtr termios);
  [DllImport("libc", SetLastError = true)]
  static extern int cfsetispeed(IntPtr termios, uint speed);
  [DllImport("libc", SetLastError = true)]
  static extern int cfsetospeed(IntPtr termios, uint speed);
  [DllImport("libc", SetLastError = true)]
  static extern int tcflush(int fd, int queue);
  [DllImport("libc", SetLastError = true)]
  static extern int poll(ref PollFd fds, UIntPtr count, int timeoutMs);
  [DllImport("libc", SetLastError = true)]
  static extern IntPtr read(int fd, [Out] byte[] buffer, UIntPtr count);
  [DllImport("libc", SetLastError = true)]
  static extern IntPtr write(int fd, [In] byte[] buffer, UIntPtr count);
  [DllImport("libc")]
  static extern IntPtr strerror(int error);

  readonly string path;
  readonly IntPtr saved = Marshal.AllocHGlobal(TermiosSize); // the settings before Open
  readonly IntPtr raw = Marshal.AllocHGlobal(TermiosSize);
  int fd = -1;

  internal PosixPort(string path) { this.path = path; }

  static string Error(int error) { return Marshal.PtrToStringAnsi(strerror(error)); }

  static uint Speed(int baud) {
    switch (baud) {
      case 1200: return 9;
      case 2400: return 11;
      case 4800: return 12;
      case 9600: return 13;
      case 19200: return 14;
      case 38400: return 15;
      case 57600: return 0x1001;
      case 115200: return 0x1002;
      case 230400: return 0x1003;
      default:
        throw new ArgumentException(baud + " is not one of 1200, 2400, 4800, 9600, 19200, " +
                                    "38400, 57600, 115200, 230400 baud");
    }
  }

  public void Open(int baud) {
    uint speed = Speed(baud);
    // O_NONBLOCK: open returns at once instead of waiting for a carrier; poll does the waiting.
    fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      throw new IOException("cannot open " + path + ": " + Error(Marshal.GetLastWin32Error()));
    }
    string failed = null;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = Marshal.GetLastWin32Error();
      failed = error == EAGAIN ? path + " is in use by another program"
                               : "cannot lock " + path + ": " + Error(error);
    } else if (tcgetattr(fd, saved) != 0) {
      failed = path + " is not a serial port: " + Error(Marshal.GetLastWin32Error());
    } else {
      for (int i = 0; i < TermiosSize; ++i) {
        Marshal.WriteByte(raw, i, Marshal.ReadByte(saved, i));
      }
      cfmakeraw(raw); // 8 data bits, no parity, no echo or translation, no XON/XOFF output
      Marshal.WriteInt32(raw, IflagAt, (int)((uint)Marshal.ReadInt32(raw, IflagAt) & ~IXOFF));
      uint cflag = ((uint)Marshal.ReadInt32(raw, CflagAt) | CLOCAL | CREAD) & ~(CSTOPB | CRTSCTS);
      Marshal.WriteInt32(raw, CflagAt, (int)cflag);
      if (cfsetispeed(raw, speed) != 0 || cfsetospeed(raw, speed) != 0 ||
          tcsetattr(fd, TCSANOW, raw) != 0) {
        failed = "cannot set " + path + " to " + baud + " baud 8N1: " +
                 Error(Marshal.GetLastWin32Error());
      }
    }
    if (failed != null) {
      close(fd);
      fd = -1;
      throw new IOException(failed);
    }
  }

  public void Close() {
    if (fd >= 0) {
      tcsetattr(fd, TCSANOW, saved);
      close(fd); // also releases the lock
      fd = -1;
    }
  }

  // poll's answer for one descriptor: true when ready, false when the wait ran out.
  bool Ready(short events, int waitMs) {
    var ready = new PollFd {Fd = fd, Events = events};
    int polled = poll(ref ready, (UIntPtr)1, waitMs);
    if (polled < 0) {
      int error = Marshal.GetLastWin32Error();
      if (error == EINTR) {
        return false;
      }
      throw new IOException("cannot wait for " + path + ": " + Error(error));
    }
    if (polled == 0) {
      return false;
    }
    if ((ready.Revents & events) == 0) {
      throw new IOException("the device disconnected: " + path + " hung up");
    }
    return true;
  }

  public int Read(byte[] buffer, int waitMs) {
    if (!Ready(POLLIN, waitMs)) {
      return 0;
    }
    long got = read(fd, buffer, (UIntPtr)buffer.Length).ToInt64();
    if (got > 0) {
      return (int)got;
    }
    int error = Marshal.GetLastWin32Error();
    if (got < 0 && (error == EINTR || error == EAGAIN)) {
      return 0;
    }
    throw new IOException("the device disconnected: " +
                          (got == 0 ? path + " hung up" : Error(error)));
  }

  public int Write(byte[] bytes, int offset, int waitMs) {
    var rest = new byte[bytes.Length - offset];
    Array.Copy(bytes, offset, rest, 0, rest.Length);
    long sent = write(fd, rest, (UIntPtr)rest.Length).ToInt64();
    if (sent > 0) {
      return (int)sent;
    }
    int error = Marshal.GetLastWin32Error();
    if (sent < 0 && error != EINTR && error != EAGAIN) {
      throw new IOException("cannot write to " + path + ": " + Error(error));
    }
    Ready(POLLOUT, waitMs); // the line is full: wait a slice for room
    return 0;
  }

  public void Flush() { tcflush(fd, TCIFLUSH); }
}

/// <summary>Windows: CreateFileW on \\.\COMn without sharing, the port's named mutex as
/// msf-host names it, SetCommState, and COMMTIMEOUTS for each slice. Compiled on Linux
/// with mcs, not run there.</summary>
sealed class WindowsPort : IPort {
  const uint GENERIC_READ = 0x80000000, GENERIC_WRITE = 0x40000000, OPEN_EXISTING = 3;
  const uint PURGE_RXCLEAR = 0x8, WAIT_TIMEOUT = 0x102, MAXDWORD = 0xffffffff;
  const int ERROR_ACCESS_DENIED = 5, ERROR_FILENAME_EXCED_RANGE = 206, MAX_PATH = 260;
  const uint VOLUME_NAME_DOS = 0, VOLUME_NAME_NT = 2;
  // DCB's bit fields: fBinary, fOutxCtsFlow, fOutxDsrFlow, fDtrControl (2 bits at 4),
  // fDsrSensitivity, fOutX, fInX, fRtsControl (2 bits at 12), fAbortOnError; fParity.
  const uint fBinary = 0x1, fParity = 0x2, fOutxCtsFlow = 0x4, fOutxDsrFlow = 0x8;
  const uint fDtrControlMask = 0x30, DtrControlEnable = 0x10, fDsrSensitivity = 0x40;
  const uint fOutX = 0x100, fInX = 0x200, fRtsControlMask = 0x3000, RtsControlEnable = 0x1000;
  const uint fAbortOnError = 0x4000;
  static readonly IntPtr InvalidHandle = new IntPtr(-1);

  [StructLayout(LayoutKind.Sequential)]
  struct Dcb {
    public uint DCBlength, BaudRate, Flags;
    public ushort wReserved, XonLim, XoffLim;
    public byte ByteSize, Parity, StopBits;
    public byte XonChar, XoffChar, ErrorChar, EofChar, EvtChar;
    public ushort wReserved1;
  }

  [StructLayout(LayoutKind.Sequential)]
  struct CommTimeouts {
    public uint ReadIntervalTimeout, ReadTotalTimeoutMultiplier, ReadTotalTimeoutConstant;
    public uint WriteTotalTimeoutMultiplier, WriteTotalTimeoutConstant;
  }

  [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
  static extern IntPtr CreateFileW(string name, uint access, uint share, IntPtr security,
                                   uint disposition, uint flags, IntPtr template);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool CloseHandle(IntPtr handle);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool GetCommState(IntPtr file, ref Dcb dcb);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool SetCommState(IntPtr file, ref Dcb dcb);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool GetCommTimeouts(IntPtr file, out CommTimeouts timeouts);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool SetCommTimeouts(IntPtr file, ref CommTimeouts timeouts);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool PurgeComm(IntPtr file, uint flags);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool ClearCommError(IntPtr file, out uint errors, IntPtr status);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool ReadFile(IntPtr file, [Out] byte[] buffer, uint count, out uint got,
                              IntPtr overlapped);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool WriteFile(IntPtr file, [In] byte[] buffer, uint count, out uint sent,
                               IntPtr overlapped);
  [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
  static extern IntPtr CreateMutexW(IntPtr security, bool owned, string name);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern uint WaitForSingleObject(IntPtr handle, uint ms);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool ReleaseMutex(IntPtr mutex);
  [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
  static extern uint GetFinalPathNameByHandleW(IntPtr file, StringBuilder path, uint size,
                                               uint flags);
  [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
  static extern uint GetFullPathNameW(string name, uint size, StringBuilder full, IntPtr part);
  [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
  static extern uint QueryDosDeviceW(string name, StringBuilder target, uint size);

  readonly string path;
  IntPtr file = InvalidHandle;
  IntPtr user = IntPtr.Zero; // the port's named mutex while this program uses it
  Dcb saved;
  CommTimeouts savedTimeouts;

  // \\.\COMn: the only spelling that also reaches COM10 and above.
  internal WindowsPort(string port) { path = port.StartsWith(@"\\") ? port : @"\\.\" + port; }

  static string Error(int error) { return new Win32Exception(error).Message; }

  public void Open(int baud) {
    file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, IntPtr.Zero, OPEN_EXISTING, 0,
                       IntPtr.Zero);
    if (file == InvalidHandle) {
      int error = Marshal.GetLastWin32Error();
      throw new IOException(error == ERROR_ACCESS_DENIED
                                ? path + " is in use by another program"
                                : "cannot open " + path + ": " + Error(error));
    }
    saved.DCBlength = (uint)Marshal.SizeOf(typeof(Dcb));
    string failed = null;
    if (!Claim()) {
      failed = path + " is in use by another program";
    } else if (!GetCommState(file, ref saved) || !GetCommTimeouts(file, out savedTimeouts)) {
      failed = path + " is not a serial port: " + Error(Marshal.GetLastWin32Error());
    } else {
      Dcb dcb = saved;
      dcb.BaudRate = (uint)baud;
      dcb.ByteSize = 8;
      dcb.Parity = 0;   // NOPARITY
      dcb.StopBits = 0; // ONESTOPBIT
      uint off = fParity | fOutxCtsFlow | fOutxDsrFlow | fDsrSensitivity | fOutX | fInX |
                 fAbortOnError | fDtrControlMask | fRtsControlMask;
      dcb.Flags = (dcb.Flags & ~off) | fBinary | DtrControlEnable | RtsControlEnable;
      if (!SetCommState(file, ref dcb)) {
        failed = "cannot set " + path + " to " + baud + " baud 8N1: " +
                 Error(Marshal.GetLastWin32Error());
      }
    }
    if (failed != null) {
      LetGo();
      throw new IOException(failed);
    }
  }

  // Wine gives a COM port no sharing protection: a mutex named after the device the open
  // handle reaches stands for its user, as msf-host and the example hosts name it.
  bool Claim() {
    string name = UserName();
    if (name == null) {
      return false;
    }
    user = CreateMutexW(IntPtr.Zero, false, name);
    if (user == IntPtr.Zero) {
      return false;
    }
    if (WaitForSingleObject(user, 0) == WAIT_TIMEOUT) {
      CloseHandle(user);
      user = IntPtr.Zero;
      return false;
    }
    return true;
  }

  string UserName() {
    var device = new StringBuilder(MAX_PATH);
    string from = null;
    foreach (uint form in new[] {VOLUME_NAME_DOS, VOLUME_NAME_NT}) {
      device.Length = 0;
      uint length = GetFinalPathNameByHandleW(file, device, MAX_PATH, form);
      if (length > 0 && length < MAX_PATH) {
        from = device.ToString();
        break;
      }
    }
    if (from == null) {
      from = DosTarget() ?? path;
    }
    var name = new StringBuilder(@"Global\Tq4715 serial port ");
    foreach (char c in from) {
      name.Append(c == '\\' ? '/' : char.ToUpperInvariant(c));
    }
    return name.Length < MAX_PATH ? name.ToString() : null;
  }

  // The device a DOS device name stands for (\\.\COM3 names \Device\Serial2), or null.
  string DosTarget() {
    var full = new StringBuilder(MAX_PATH);
    uint length = GetFullPathNameW(path, MAX_PATH, full, IntPtr.Zero);
    if (length == 0 || length >= MAX_PATH) {
      return null;
    }
    string name = full.ToString();
    if (name.StartsWith(@"\\.\") || name.StartsWith(@"\\?\")) {
      name = name.Substring(4);
    }
    var target = new StringBuilder(MAX_PATH);
    if (name.Length == 0 || name.IndexOf('\\') >= 0 ||
        QueryDosDeviceW(name, target, MAX_PATH) == 0) {
      return null;
    }
    return target.ToString();
  }

  void LetGo() {
    if (user != IntPtr.Zero) {
      ReleaseMutex(user);
      CloseHandle(user);
      user = IntPtr.Zero;
    }
    if (file != InvalidHandle) {
      CloseHandle(file);
      file = InvalidHandle;
    }
  }

  public void Close() {
    if (file != InvalidHandle) {
      SetCommState(file, ref saved);
      SetCommTimeouts(file, ref savedTimeouts);
    }
    LetGo();
  }

  void Limit(int waitMs) {
    var timeouts = new CommTimeouts {
      ReadTotalTimeoutConstant = (uint)Math.Max(1, waitMs),
      WriteTotalTimeoutConstant = (uint)Math.Max(1, waitMs),
    };
    if (!SetCommTimeouts(file, ref timeouts)) {
      throw new IOException("the device disconnected: " + Error(Marshal.GetLastWin32Error()));
    }
  }

  public int Read(byte[] buffer, int waitMs) {
    Limit(waitMs);
    uint got;
    if (!ReadFile(file, buffer, (uint)buffer.Length, out got, IntPtr.Zero)) {
      throw new IOException("the device disconnected: " + Error(Marshal.GetLastWin32Error()));
    }
    uint errors;
    // A read that ends empty succeeds even on a line that has gone; the port's state tells.
    if (got == 0 && !ClearCommError(file, out errors, IntPtr.Zero)) {
      throw new IOException("the device disconnected: " + Error(Marshal.GetLastWin32Error()));
    }
    return (int)got;
  }

  public int Write(byte[] bytes, int offset, int waitMs) {
    Limit(waitMs);
    var rest = new byte[bytes.Length - offset];
    Array.Copy(bytes, offset, rest, 0, rest.Length);
    uint sent;
    if (!WriteFile(file, rest, (uint)rest.Length, out sent, IntPtr.Zero)) {
      throw new IOException("cannot write to " + path + ": " +
                            Error(Marshal.GetLastWin32Error()));
    }
    return (int)sent;
  }

  public void Flush() { PurgeComm(file, PURGE_RXCLEAR); }
}

}  // namespace Tq4715
