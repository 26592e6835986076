// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
//
// A small host over the C# binding: reads or writes a card through a serial port.
//   mcs -out:TqHost.exe Tq4715.cs TqHost.cs
//   mono TqHost.exe --port /dev/ttyUSB0 read 23              prints "track2|track3"
//   mono TqHost.exe --port /dev/ttyUSB0 write 23 '1234|5678'
// Exit status: 0 done, 1 failed (the message says why), 2 a bad command line, 128 + N when
// signal N (SIGINT, SIGTERM) or Ctrl-C ended it.
using System;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Threading;
using Tq4715;

static class TqHost {
  const string Usage =
      "usage: TqHost.exe [--plugin MODULE] --port PORT [--deadline SECONDS] read 2|3|23\n" +
      "       TqHost.exe [--plugin MODULE] --port PORT [--deadline SECONDS] write 2|3|23 TEXT\n" +
      "  TEXT for 23: TRACK2|TRACK3. MODULE: by default Tq4715.so (Tq4715.dll) beside\n" +
      "  TqHost.exe. SECONDS: the longest a read or write may take (30).\n";

  static int Main(string[] args) {
    string module = Path.Combine(AppDomain.CurrentDomain.BaseDirectory,
                                 Environment.OSVersion.Platform == PlatformID.Win32NT
                                     ? "Tq4715.dll" : "Tq4715.so");
    bool given = false;
    string port = null;
    double deadline = 30;
    int at = 0;
    for (; at + 1 < args.Length && args[at].StartsWith("--"); at += 2) {
      if (args[at] == "--plugin") {
        module = args[at + 1];
        given = true;
      } else if (args[at] == "--port") {
        port = args[at + 1];
      } else if (args[at] != "--deadline" ||
                 !double.TryParse(args[at + 1], NumberStyles.AllowDecimalPoint,
                                  CultureInfo.InvariantCulture, out deadline) ||
                 double.IsNaN(deadline) || deadline > 86400 || (deadline > 0 && deadline < 0.001)) {
        return Refuse(args[at] == "--deadline"
                          ? "--deadline: \"" + args[at + 1] + "\" is not a number of seconds " +
                                "from 0.001 to 86400, or 0 for none"
                          : "unknown option " + args[at]);
      }
    }
    int left = args.Length - at;
    bool reading = left == 2 && args[at] == "read";
    if (!reading && !(left == 3 && args[at] == "write")) {
      return Refuse(null);
    }
    Tracks tracks;
    switch (args[at + 1]) {
      case "2": tracks = Tracks.Track2; break;
      case "3": tracks = Tracks.Track3; break;
      case "23": tracks = Tracks.Both; break;
      default: return Refuse("the track is 2, 3 or 23, not \"" + args[at + 1] + "\"");
    }
    if (string.IsNullOrEmpty(port)) {
      return Refuse("--port is needed: the device's serial port");
    }
    string what = args[at] + " " + args[at + 1];
    if (!given && !File.Exists(module)) {
      Console.Error.WriteLine("TqHost: " + what + ": no module at " + module +
                              ": give it with --plugin MODULE");
      return 1;
    }

    var channel = new SerialChannel(port) { Deadline = TimeSpan.FromSeconds(deadline) };
    var stop = new CancellationTokenSource();
    StopSignals.Watch(stop);
    try {
      using (var device = new Device(module, channel)) {
        if (reading) {
          CardData card = device.Read(tracks, stop.Token);
          Deliver(card.Bytes);
        } else {
          device.Write(tracks, args[at + 2], stop.Token);
        }
      }
      return 0;
    } catch (Exception error) {
      bool known = error is DeviceException || error is ModuleException ||
                   error is LayoutException || error is ArgumentException ||
                   error is IOException;
      if (StopSignals.Number != 0) {
        Console.Error.WriteLine("TqHost: " + what + ": interrupted by " + StopSignals.Name);
        return 128 + StopSignals.Number;
      }
      // A DeviceException names the read or write itself.
      string prefix = error is DeviceException ? "TqHost: " : "TqHost: " + what + ": ";
      Console.Error.WriteLine(prefix + (known ? error.Message : error.ToString()));
      return 1;
    }
  }

  static int Refuse(string why) {
    if (why != null) {
      Console.Error.WriteLine("TqHost: " + why);
    }
    Console.Error.Write(Usage);
    return 2;
  }

  // One line: printable ASCII as it is, a backslash as \\, any other byte as \xNN, so that
  // the line can be turned back into the bytes. A full disk or a closed pipe is a failure
  // (IOException), not a success with the data gone.
  static void Deliver(byte[] bytes) {
    var line = new System.Text.StringBuilder();
    foreach (byte b in bytes) {
      if (b == '\\') {
        line.Append("\\\\");
      } else if (b >= 0x20 && b < 0x7f) {
        line.Append((char)b);
      } else {
        line.AppendFormat("\\x{0:x2}", b);
      }
    }
    line.Append('\n');
    byte[] text = System.Text.Encoding.ASCII.GetBytes(line.ToString());
    using (Stream output = Console.OpenStandardOutput()) {
      try {
        output.Write(text, 0, text.Length);
        output.Flush();
      } catch (IOException error) {
        // Mono names a path it does not know: "Disk full. Path .../[Unknown]",
        // "Write fault on path .../[Unknown]".
        string reason =
            error.Message.Split(new[] {". Path ", " on path "}, StringSplitOptions.None)[0];
        throw new IOException("cannot write the output: " + reason, error);
      }
    }
  }
}

// SIGINT, SIGTERM and Ctrl-C cancel the transaction: the channel's pending read fails, the
// module closes the port, which gives its settings back, and the program ends.
static class StopSignals {
  static volatile int number;

  internal static int Number { get { return number; } }
  internal static string Name { get { return number == 15 ? "SIGTERM" : "SIGINT"; } }

  internal static void Watch(CancellationTokenSource stop) {
    if (Type.GetType("Mono.Runtime") != null && Environment.OSVersion.Platform == PlatformID.Unix) {
      WatchMono(stop);
    } else {
      // Windows (Ctrl-C, Ctrl-Break), and .NET on Linux (SIGINT).
      Console.CancelKeyPress += (sender, e) => {
        e.Cancel = true;
        number = 2;
        stop.Cancel();
      };
    }
  }

  // Mono takes SIGINT and SIGTERM through Mono.Posix's UnixSignal (package
  // libmono-posix4.0-cil), found at run time so that this file builds without it.
  static void WatchMono(CancellationTokenSource stop) {
    const string assembly = ", Mono.Posix, Version=4.0.0.0, Culture=neutral, " +
                            "PublicKeyToken=0738eb9f132ed756";
    Type signal = Type.GetType("Mono.Unix.UnixSignal" + assembly);
    Type signum = Type.GetType("Mono.Unix.Native.Signum" + assembly);
    if (signal == null || signum == null) {
      Console.Error.WriteLine("TqHost: warning: without Mono.Posix (libmono-posix4.0-cil), " +
                              "SIGINT and SIGTERM end Mono at once and leave the port raw");
      return;
    }
    int[] numbers = {2, 15};
    Array watched = Array.CreateInstance(signal, numbers.Length);
    for (int i = 0; i < numbers.Length; ++i) {
      watched.SetValue(Activator.CreateInstance(signal, Enum.ToObject(signum, numbers[i])), i);
    }
    MethodInfo waitAny = signal.GetMethod("WaitAny", new[] {watched.GetType()});
    var watcher = new Thread(() => {
      int which = (int)waitAny.Invoke(null, new object[] {watched});
      number = which >= 0 && which < numbers.Length ? numbers[which] : 2;
      stop.Cancel();
    });
    watcher.IsBackground = true;
    watcher.Start();
  }
}
