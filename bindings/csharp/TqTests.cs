// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
//
// The C# binding's tests, built with it into one program (mcs -out:TqTests.exe Tq4715.cs
// TqTests.cs):
//   mono TqTests.exe MODULE              the layout check, every result code, the channel's
//                                        exceptions and a collection mid-transaction, through
//                                        a scripted device
//   mono TqTests.exe MODULE --port PORT  reads and writes through an emulated device on PORT
//                                        (msf-emulator --card '1002|1003' --swipe-delay 0.5):
//                                        the exclusive open, the deadline and a cancel
// Exit status 0 when every case passes.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Tq4715;

// A device on the far side of a fake channel: it answers a read command with Reply and a
// status request (ESC "j") with Status, which it hands out only once asked, as a device
// does, so that the module's purge cannot drop it.
sealed class ScriptedDevice : IChannel {
  internal string Reply = "\x1bs1234A5678?";
  internal char Status = 'p'; // '\0': no answer at all
  internal Exception OpenFailure;
  internal Exception ReadFailure;
  internal int ReadResult = -1; // >= 0: what Read returns instead of the byte count
  internal Action EachByte = delegate {};
  internal readonly List<string> Calls = new List<string>();
  internal readonly StringBuilder Sent = new StringBuilder();
  readonly Queue<byte> pending = new Queue<byte>();

  public void Open(CancellationToken cancel) {
    Calls.Add("open");
    if (OpenFailure != null) {
      throw OpenFailure;
    }
  }

  public void Close() { Calls.Add("close"); }

  public int Read(byte[] buffer, int timeout) {
    Calls.Add("read");
    EachByte();
    if (ReadFailure != null) {
      throw ReadFailure;
    }
    if (pending.Count == 0) {
      return 0;
    }
    buffer[0] = pending.Dequeue();
    return ReadResult >= 0 ? ReadResult : 1;
  }

  public void Write(byte[] bytes) {
    Calls.Add("write");
    string command = Native.Text(bytes, bytes.Length);
    Sent.Append(command);
    if (command == "\x1bj") {
      if (Status != '\0') {
        pending.Enqueue((byte)Status);
      }
    } else if (command == "\x1b]" || command == "\x1bT]" || command == "\x1b" + "B]") {
      foreach (char c in Reply) {
        pending.Enqueue((byte)c);
      }
    }
  }

  public void Purge() {
    Calls.Add("purge");
    pending.Clear();
  }
}

// Records laid out as hosts get them wrong.
[StructLayout(LayoutKind.Sequential)]
struct ShortRecord { // a reserved slot left out: 14 slots
  public IntPtr Reserved0, Channel, Reserved2, Reserved3, Reserved4, Reserved5, Reserved6;
  public IntPtr GetName, Ops, Reserved9, Reserved10, Reserved11, ReadCard, WriteCard;
}

[StructLayout(LayoutKind.Sequential)]
struct Int32Record { // slots as 32-bit integers: right on a 32-bit host only
  public int Reserved0, Channel, Reserved2, Reserved3, Reserved4, Reserved5, Reserved6;
  public int GetName, Ops, Reserved9, Reserved10, Reserved11, Reserved12, ReadCard, WriteCard;
}

[StructLayout(LayoutKind.Sequential)]
struct SwappedRecord { // the right size, two slots in each other's place
  public IntPtr Reserved0, Channel, Reserved2, Reserved3, Reserved4, Reserved5, Reserved6;
  public IntPtr Ops, GetName, Reserved9, Reserved10, Reserved11, Reserved12, ReadCard, WriteCard;
}

[StructLayout(LayoutKind.Sequential)]
struct FourOps {
  public IntPtr Open, Close, Read, Write;
}

static class TqTests {
  static string module;
  static int failures;

  static int Main(string[] args) {
    if (args.Length != 1 && !(args.Length == 3 && args[1] == "--port")) {
      Console.Error.WriteLine("usage: TqTests.exe MODULE [--port PORT]");
      return 2;
    }
    module = args[0];
    if (args.Length == 3) {
      Emulated(args[2]);
    } else {
      Scripted();
    }
    Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
    return failures == 0 ? 0 : 1;
  }

  static void Case(string name, Action body) {
    try {
      body();
      Console.WriteLine("ok    " + name);
    } catch (Exception error) {
      ++failures;
      Console.WriteLine("FAIL  " + name + ": " + error);
    }
  }

  static void Expect(bool condition, string what) {
    if (!condition) {
      throw new Exception("expected " + what);
    }
  }

  // Runs body and returns the DeviceException it must throw with code.
  static DeviceException Throws(ResultCode code, Action body) {
    try {
      body();
    } catch (DeviceException error) {
      Expect(error.Code == code, code + ", got " + error.Code + ": " + error.Message);
      Expect(error.Message.Contains(DeviceException.Words((short)code)),
             "the code's words in \"" + error.Message + "\"");
      return error;
    }
    throw new Exception("expected a DeviceException " + code + ", none was thrown");
  }

  static void Scripted() {
    Case("the layout of this file's record and table matches the module's", () => {
      Native.CheckRecord(typeof(Native.DeviceRecord));
      Native.CheckOps(typeof(Native.ChannelOps));
    });
    int width = IntPtr.Size;
    var wrong = new List<object[]> {
        new object[] {typeof(ShortRecord), "is " + 14 * width + " bytes"},
        new object[] {typeof(SwappedRecord), "GetName is at byte " + 8 * width},
        new object[] {typeof(FourOps), "is " + 4 * width + " bytes"},
    };
    if (width == 8) { // 32-bit integers are a pointer's width on a 32-bit host
      wrong.Add(new object[] {typeof(Int32Record), "is 60 bytes"});
    }
    foreach (object[] layout in wrong) {
      var type = (Type)layout[0];
      var words = (string)layout[1];
      Case("the layout check refuses " + type.Name, () => {
        try {
          if (type == typeof(FourOps)) {
            Native.CheckOps(type);
          } else {
            Native.CheckRecord(type);
          }
        } catch (LayoutException error) {
          Expect(error.Message.Contains(words), "\"" + words + "\" in \"" + error.Message + "\"");
          return;
        }
        throw new Exception("no LayoutException");
      });
    }

    Case("a read of both tracks gives each", () => {
      using (var device = new Device(module, new ScriptedDevice())) {
        CardData card = device.Read(Tracks.Both);
        Expect(card.Track2 == "1234" && card.Track3 == "5678" && card.ToString() == "1234|5678",
               "1234 and 5678, got " + card);
      }
    });
    Case("a read of both whose track 3 the device could not read gives track 2 alone", () => {
      var script = new ScriptedDevice {Reply = "\x1bs1234A\x7f?", Status = 'q'};
      using (var device = new Device(module, script)) {
        CardData card = device.Read(Tracks.Both);
        Expect(card.Track2 == "1234" && card.Track3 == null && card.ToString() == "1234|",
               "1234 and no track 3");
      }
    });
    Case("a write sends the text and leaves the caller's string as it was", () => {
      var script = new ScriptedDevice();
      string text = "1234|5678";
      using (var device = new Device(module, script)) {
        device.Write(Tracks.Both, text);
      }
      Expect(script.Sent.ToString().Contains("\x1bt1234A5678\x1d\x1b\\"), "the text on the line");
      Expect(text == "1234|5678", "the string unchanged");
    });

    // Each result code, as the module returns it, reaches the caller as a DeviceException.
    var codes = new[] {
        new {Code = ResultCode.Unavailable, Name = "a selector the module refuses",
             Script = new ScriptedDevice(), Write = false, Selector = (Tracks)4, Text = ""},
        new {Code = ResultCode.Unavailable, Name = "a channel that does not open",
             Script = new ScriptedDevice {OpenFailure = new IOException("the port is gone")},
             Write = false, Selector = Tracks.Track2, Text = ""},
        new {Code = ResultCode.NoAnswer, Name = "a device that does not answer",
             Script = new ScriptedDevice {Reply = ""}, Write = false, Selector = Tracks.Track2,
             Text = ""},
        new {Code = ResultCode.Overflow, Name = "a card of 250 bytes",
             Script = new ScriptedDevice {Reply = "\x1bs" + new string('1', 250) + "?"},
             Write = false, Selector = Tracks.Track2, Text = ""},
        new {Code = ResultCode.ReadFailed, Name = "a failed read",
             Script = new ScriptedDevice {Status = 'q'}, Write = false, Selector = Tracks.Track2,
             Text = ""},
        new {Code = ResultCode.NoSeparator, Name = "a text of both tracks without \"|\"",
             Script = new ScriptedDevice(), Write = true, Selector = Tracks.Both, Text = "1234"},
        new {Code = ResultCode.WriteFailed, Name = "a failed write",
             Script = new ScriptedDevice {Status = 'q'}, Write = true, Selector = Tracks.Track2,
             Text = "1234"},
    };
    foreach (var c in codes) {
      var item = c;
      Case(item.Code + " (" + (short)item.Code + "): " + item.Name, () => {
        using (var device = new Device(module, item.Script)) {
          DeviceException error = Throws(item.Code, () => {
            if (item.Write) {
              device.Write(item.Selector, item.Text);
            } else {
              device.Read(item.Selector);
            }
          });
          Expect(error.InnerException == item.Script.OpenFailure,
                 "the channel's exception as the cause");
          bool refused = item.Selector == (Tracks)4 || item.Code == ResultCode.NoSeparator;
          Expect(refused == (item.Script.Calls.Count == 0), "no channel call only for a refusal");
        }
      });
    }

    Case("a channel's exception fails the transaction, is its cause, and the port closes", () => {
      var script = new ScriptedDevice {ReadFailure = new IOException("the line hung up")};
      using (var device = new Device(module, script)) {
        DeviceException error = Throws(ResultCode.NoAnswer, () => device.Read(Tracks.Both));
        Expect(error.InnerException == script.ReadFailure && error.Message.Contains("hung up"),
               "the IOException as the cause, in the message");
        Expect(script.Calls[script.Calls.Count - 1] == "close" &&
               script.Calls.FindAll(call => call == "read").Count == 1,
               "one read, then close");
      }
    });
    Case("a channel's Read that claims more bytes than asked for fails the transaction", () => {
      var script = new ScriptedDevice {ReadResult = 2};
      using (var device = new Device(module, script)) {
        DeviceException error = Throws(ResultCode.NoAnswer, () => device.Read(Tracks.Both));
        Expect(error.InnerException is InvalidOperationException, "the fault as the cause");
      }
    });
    Case("a text the module cannot be given is refused before any call", () => {
      var script = new ScriptedDevice();
      using (var device = new Device(module, script)) {
        foreach (string text in new[] {"12\u00003", "12\u20ac3"}) {
          try {
            device.Write(Tracks.Track2, text);
            throw new Exception("no ArgumentException for " + text);
          } catch (ArgumentException) {
          }
        }
        Expect(script.Calls.Count == 0, "no channel call");
      }
    });
    Case("a module that is not there is named", () => {
      try {
        new Device(module + ".missing", new ScriptedDevice()).Dispose();
      } catch (ModuleException error) {
        Expect(error.Message.Contains(".missing"), "the path in \"" + error.Message + "\"");
        return;
      }
      throw new Exception("no ModuleException");
    });

    Case("the channel's delegates survive collections forced mid-transaction", () => {
      var script = new ScriptedDevice {
          Reply = "\x1bs" + new string('1', 37) + "A" + new string('2', 104) + "?"};
      script.EachByte = () => {
        for (int i = 0; i < 100; ++i) {
          new byte[1000].GetHashCode(); // garbage, so that there is something to move
        }
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
      };
      // Only the Device holds the channel and its record: nothing else keeps them reachable.
      Device device = MakeDevice(script);
      for (int round = 0; round < 3; ++round) {
        CardData card = device.Read(Tracks.Both);
        Expect(card.Track2 == new string('1', 37) && card.Track3 == new string('2', 104),
               "both tracks whole in round " + round);
        device.Write(Tracks.Both, "1|2");
      }
      device.Dispose();
    });
    Case("a disposed device refuses to run", () => {
      Device device = MakeDevice(new ScriptedDevice());
      device.Dispose();
      device.Dispose();
      try {
        device.Read(Tracks.Track2);
      } catch (ObjectDisposedException) {
        return;
      }
      throw new Exception("no ObjectDisposedException");
    });
  }

  static Device MakeDevice(IChannel channel) { return new Device(module, channel); }

  // Against msf-emulator --card '1002|1003' --swipe-delay 0.5 on port.
  static void Emulated(string port) {
    Case("a read of both tracks gives the card", () => {
      using (var device = new Device(module, port)) {
        CardData card = device.Read(Tracks.Both);
        Expect(card.Track2 == "1002" && card.Track3 == "1003", "1002 and 1003, got " + card);
      }
    });
    Case("writes of both tracks and of one are read back", () => {
      using (var device = new Device(module, port)) {
        device.Write(Tracks.Both, "1234567890|55555");
        Expect(device.Read(Tracks.Both).ToString() == "1234567890|55555", "both tracks back");
        device.Write(Tracks.Track2, "999");
        Expect(device.Read(Tracks.Track2).Track2 == "999", "track 2 back");
        Expect(device.Read(Tracks.Track3).Track3 == "55555", "track 3 kept");
      }
    });
    Case("a port in use by another channel, or by this channel's other device, is refused", () => {
      var holder = new SerialChannel(port);
      holder.Open(CancellationToken.None);
      try {
        var others = new[] {new SerialChannel(port), holder};
        var reasons = new[] {"in use by another program", "in use by another transaction"};
        for (int i = 0; i < others.Length; ++i) {
          using (var device = new Device(module, others[i])) {
            DeviceException error = Throws(ResultCode.Unavailable, () => device.Read(Tracks.Both));
            Expect(error.Message.Contains(reasons[i]), "the reason: " + error.Message);
          }
        }
      } finally {
        holder.Close();
      }
      using (var device = new Device(module, holder)) {
        Expect(device.Read(Tracks.Track2).Track2 == "999", "the holder's next read");
      }
    });
    Case("a port that is not there is named", () => {
      using (var device = new Device(module, port + ".missing")) {
        DeviceException error = Throws(ResultCode.Unavailable, () => device.Read(Tracks.Both));
        Expect(error.InnerException is IOException && error.Message.Contains(".missing"),
               "the path in " + error.Message);
      }
    });
    // The device answers 0.5 s after a command: the deadline and a cancel come first. Each
    // late answer arrives while the next case waits, before its flush.
    Case("the deadline ends a read the device answers too late", () => {
      var channel = new SerialChannel(port) {Deadline = TimeSpan.FromSeconds(0.1)};
      using (var device = new Device(module, channel)) {
        var clock = Stopwatch.StartNew();
        DeviceException error = Throws(ResultCode.NoAnswer, () => device.Read(Tracks.Both));
        Expect(error.InnerException is TimeoutException, "a TimeoutException as the cause");
        Expect(clock.ElapsedMilliseconds < 400, "the end before the answer");
      }
      Thread.Sleep(700);
    });
    Case("a cancel ends a pending read", () => {
      using (var device = new Device(module, port))
      using (var stop = new CancellationTokenSource()) {
        var clock = Stopwatch.StartNew();
        stop.CancelAfter(100);
        DeviceException error =
            Throws(ResultCode.NoAnswer, () => device.Read(Tracks.Both, stop.Token));
        Expect(error.InnerException is OperationCanceledException, "the cancel as the cause");
        Expect(clock.ElapsedMilliseconds < 400, "the end before the answer");
        Thread.Sleep(700);
        Expect(device.Read(Tracks.Both).ToString() == "999|55555", "the next read whole");
      }
    });
  }
}
