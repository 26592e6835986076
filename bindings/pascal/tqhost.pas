// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
{
  A small host in Pascal over the Tq4715 unit: it loads the module, reads or writes a card
  through a serial port and names the result code when that fails.

    fpc -O2 tqhost.pas
    ./tqhost /usr/lib/x86_64-linux-gnu/tq4715/Tq4715.so /dev/ttyUSB0 read 23
    ./tqhost /usr/lib/x86_64-linux-gnu/tq4715/Tq4715.so /dev/ttyUSB0 write 23 '1234|5678'

  Exit status: 0 done, 1 failed (with a message), 2 a bad command line.
}
program tqhost;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}
{$IFDEF MSWINDOWS}
  {$APPTYPE CONSOLE}
{$ENDIF}

uses
{$IFDEF MSWINDOWS}
  Windows,
{$ELSE}
  BaseUnix,
{$ENDIF}
  SysUtils, Tq4715;

const
  Usage =
    'usage: tqhost [--deadline SECONDS] MODULE PORT read 2|3|23' + sLineBreak +
    '       tqhost [--deadline SECONDS] MODULE PORT write 2|3|23 TEXT   (TEXT for 23: TRACK2|TRACK3)' +
    sLineBreak +
    'PORT: /dev/ttyUSB0 and the like on Linux, COMn on Windows; SECONDS: the deadline of a read' +
    ' or write (30)';
  MostDeadlineSeconds = 3600;

var
  Port: TTq4715SerialPort; { what Ctrl-C and a stop request cancel }

{$IFDEF MSWINDOWS}
function CommandLineToArgvW(CommandLine: PWideChar; out Count: Integer): PPWideChar; stdcall;
  external 'shell32.dll';
{$ENDIF}

{ The arguments as the user typed them: UTF-16 on Windows (an ANSI command line cannot spell
  most folder names), the bytes of each one elsewhere. }
function Arguments: TArray<TTq4715Path>;
var
  Index: Integer;
{$IFDEF MSWINDOWS}
  Count: Integer;
  Words: PPWideChar;
{$ENDIF}
begin
  Result := nil;
{$IFDEF MSWINDOWS}
  Words := CommandLineToArgvW(GetCommandLineW, Count);
  SetLength(Result, Count - 1);
  for Index := 1 to Count - 1 do
    Result[Index - 1] := PPWideChar(PByte(Words) + Index * SizeOf(PWideChar))^;
  LocalFree(HLOCAL(Words));
{$ELSE}
  SetLength(Result, ParamCount);
  for Index := 1 to ParamCount do
    Result[Index - 1] := ParamStr(Index);
{$ENDIF}
end;

{ Ctrl-C or a stop request fails the pending read or write: the unit then closes the port,
  which gives its settings back, and the program ends with the failure. }
{$IFDEF MSWINDOWS}
function OnControl(Event: DWORD): BOOL; stdcall;
begin
  if Port <> nil then
    Port.Cancel;
  Result := True;
end;

procedure CatchStops;
begin
  SetConsoleCtrlHandler(@OnControl, True);
end;
{$ELSE}
procedure OnSignal(Signal: cint); cdecl;
begin
  if Port <> nil then
    Port.Cancel;
end;

procedure CatchStops;
var
  Stop, Ignore: SigActionRec;
begin
  FillChar(Stop, SizeOf(Stop), 0);
  Stop.sa_handler := SigActionHandler(@OnSignal);
  FpSigAction(SIGINT, @Stop, nil);
  FpSigAction(SIGTERM, @Stop, nil);
  { A closed pipe is then a failed write, reported like any other. }
  FillChar(Ignore, SizeOf(Ignore), 0);
  Ignore.sa_handler := SigActionHandler(SIG_IGN);
  FpSigAction(SIGPIPE, @Ignore, nil);
end;
{$ENDIF}

{ The data reaches standard output whole, or the run fails: a full disk, a closed pipe or a
  closed descriptor is an error, not a success with the data gone. '' when delivered. }
function Deliver(const Data: RawByteString): string;
var
  Left, At: Integer;
{$IFDEF MSWINDOWS}
  Sent: DWORD;
{$ELSE}
  Sent: TSsize;
{$ENDIF}
begin
  Left := Length(Data);
  At := 1;
  while Left > 0 do
  begin
{$IFDEF MSWINDOWS}
    Sent := 0;
    if not WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Data[At], Left, Sent, nil) or (Sent = 0) then
      Exit(SysErrorMessage(GetLastError));
{$ELSE}
    Sent := FpWrite(StdOutputHandle, Data[At], Left);
    if Sent < 0 then
    begin
      if fpgeterrno = ESysEINTR then
        Continue;
      Exit(SysErrorMessage(fpgeterrno));
    end;
{$ENDIF}
    Inc(At, Sent);
    Dec(Left, Sent);
  end;
  Result := '';
end;

function Fail(const Message: string): Integer;
begin
  Writeln(ErrOutput, 'tqhost: ', Message);
  Result := 1;
end;

function Run: Integer;
var
  Words: TArray<TTq4715Path>;
  First, DeadlineSeconds: Integer;
  Action, TrackName: string;
  Tracks: TTq4715Tracks;
  Device: TTq4715Device;
  Problem: string;
begin
  Words := Arguments;
  First := 0;
  DeadlineSeconds := 30;
  if (Length(Words) >= 2) and (Words[0] = '--deadline') then
  begin
    if not TryStrToInt(string(Words[1]), DeadlineSeconds) or (DeadlineSeconds < 1) or
      (DeadlineSeconds > MostDeadlineSeconds) then
      DeadlineSeconds := -1;
    First := 2;
  end;
  Action := '';
  TrackName := '';
  if Length(Words) - First >= 4 then
  begin
    Action := string(Words[First + 2]);
    TrackName := string(Words[First + 3]);
  end;
  if TrackName = '2' then
    Tracks := tqTrack2
  else if TrackName = '3' then
    Tracks := tqTrack3
  else
    Tracks := tqBothTracks;
  if (DeadlineSeconds < 0) or ((TrackName <> '2') and (TrackName <> '3') and (TrackName <> '23')) or
    not (((Action = 'read') and (Length(Words) - First = 4)) or
         ((Action = 'write') and (Length(Words) - First = 5))) then
  begin
    Writeln(ErrOutput, Usage);
    Exit(2);
  end;

  CatchStops;
  Port := TTq4715SerialPort.Create(string(Words[First + 1]));
  Port.DeadlineMs := DeadlineSeconds * 1000;
  try
    Device := TTq4715Device.Create(Words[First], Port);
  except
    on E: Exception do
    begin
      Port := nil; { freed with the device Create gave up on, which owned it }
      Exit(Fail(E.Message));
    end;
  end;
  try
    try
      if Action = 'read' then
      begin
        Problem := Deliver(Device.Read(Tracks) + sLineBreak);
        if Problem <> '' then
          Exit(Fail('cannot write the output: ' + Problem));
      end
      else
{$IFDEF MSWINDOWS}
        Device.Write(Tracks, UTF8Encode(Words[First + 4])); { the text as UTF-8 }
{$ELSE}
        Device.Write(Tracks, Words[First + 4]);
{$ENDIF}
    except
      on E: Exception do
        Exit(Fail(Format('%s %s: %s', [Action, TrackName, E.Message])));
    end;
  finally
    Port := nil;
    Device.Free; { and the port it owns }
  end;
  Result := 0;
end;

begin
{$IF DEFINED(FPC) AND DEFINED(MSWINDOWS)}
  { Free Pascal's strings are 8-bit: UTF-8 spells every path in a message, as the text of a
    write; the ANSI code page cannot. (Delphi's strings are UTF-16 already.) }
  DefaultSystemCodePage := CP_UTF8;
  SetTextCodePage(ErrOutput, CP_UTF8);
{$IFEND}
  ExitCode := Run;
end.
