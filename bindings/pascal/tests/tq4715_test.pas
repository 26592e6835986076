// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
{
  The Tq4715 unit against the real module, through a scripted channel: the layout check,
  every result code reaching the caller as ETq4715Error, a read and a write with what went
  over the wire, a failing channel, and the modules the device must refuse.

    tq4715_test MODULE TEST-MODULES-FOLDER
}
program tq4715_test;

{$MODE DELPHI}
{$H+}

uses
  SysUtils, Tq4715;

type
  { A device on a script: Reply follows a read command, Status follows the status request
    (ESC "j") only, as a real device answers it, so that purge cannot drop it. }
  TScripted = class(TTq4715Channel)
  public
    OpenOk: Boolean;
    RaiseInRead: Boolean;
    Reply, Status: RawByteString;
    Sent, Pending: RawByteString;
    Opened, Closed: Integer;
  protected
    function Open: Boolean; override;
    procedure Close; override;
    function Read(Buffer: PByte; Count, Timeout: LongInt): LongInt; override;
    function Write(Buffer: PByte; Count: LongInt): Boolean; override;
    procedure Purge; override;
  end;

function TScripted.Open: Boolean;
begin
  Inc(Opened);
  Pending := '';
  if not OpenOk then
    Fail('the scripted port is not there');
  Result := OpenOk;
end;

procedure TScripted.Close;
begin
  Inc(Closed);
end;

function TScripted.Read(Buffer: PByte; Count, Timeout: LongInt): LongInt;
begin
  if RaiseInRead then
    raise EInOutError.Create('the scripted line broke');
  if Pending = '' then
    Exit(0);
  Buffer^ := Ord(Pending[1]);
  Delete(Pending, 1, 1);
  Result := 1;
end;

function TScripted.Write(Buffer: PByte; Count: LongInt): Boolean;
var
  Command: RawByteString;
begin
  SetLength(Command, Count);
  if Count > 0 then
    Move(Buffer^, Command[1], Count);
  Sent := Sent + Command;
  if Command = #27'j' then
    Pending := Pending + Status
  else if (Count >= 2) and (Command[1] = #27) and (Command[Count] = ']') then
    Pending := Pending + Reply;
  Result := True;
end;

procedure TScripted.Purge;
begin
  Pending := '';
end;

var
  Failures: Integer = 0;
  Passes: Integer = 0;
  ModulePath, TestModules: string;

procedure Expect(Condition: Boolean; const What: string);
begin
  if Condition then
  begin
    Inc(Passes);
    Writeln('ok      ', What);
  end
  else
  begin
    Inc(Failures);
    Writeln('FAILED  ', What);
  end;
end;

function Script(const Reply, Status: RawByteString): TScripted;
begin
  Result := TScripted.Create;
  Result.OpenOk := True;
  Result.Reply := Reply;
  Result.Status := Status;
end;

{ The layout check refuses each record that is not the headers' own. }
procedure LayoutCases;
const
  P = SizeOf(Pointer);
type
  TCase = record
    What: string;
    RecordSize, OpsSize: SizeInt;
    Offsets: array[0..4] of SizeInt;
  end;
const
  Wrong: array[0..4] of TCase = (
    (What: 'a record one slot short'; RecordSize: 14 * P; OpsSize: 5 * P;
     Offsets: (1 * P, 7 * P, 8 * P, 13 * P, 14 * P)),
    (What: 'a record of 32-bit slots'; RecordSize: 60; OpsSize: 5 * P;
     Offsets: (4, 28, 32, 52, 56)),
    (What: 'readCard 4 bytes off'; RecordSize: 15 * P; OpsSize: 5 * P;
     Offsets: (1 * P, 7 * P, 8 * P, 13 * P + 4, 14 * P)),
    (What: 'getName and ops swapped'; RecordSize: 15 * P; OpsSize: 5 * P;
     Offsets: (1 * P, 8 * P, 7 * P, 13 * P, 14 * P)),
    (What: 'a table of four slots'; RecordSize: 15 * P; OpsSize: 4 * P;
     Offsets: (1 * P, 7 * P, 8 * P, 13 * P, 14 * P)));
var
  Index: Integer;
  Refused: string;
begin
  for Index := 0 to High(Wrong) do
  begin
    Refused := '';
    try
      Tq4715CheckLayout(Wrong[Index].RecordSize, Wrong[Index].OpsSize, Wrong[Index].Offsets);
    except
      on E: ETq4715Layout do
        Refused := E.Message;
    end;
    Expect(Refused <> '', 'layout: ' + Wrong[Index].What + ' is refused: ' + Refused);
  end;
  Refused := '';
  try
    Tq4715CheckLayout(SizeOf(TTqDeviceRecord), SizeOf(TTqChannelOps),
      [1 * P, 7 * P, 8 * P, 13 * P, 14 * P]);
  except
    on E: ETq4715Layout do
      Refused := E.Message;
  end;
  Expect(Refused = '', 'layout: the headers'' own is taken ' + Refused);
end;

{ The code a call on the device gave, 0 for success; Detail gets the error's detail. }
function CodeOf(Device: TTq4715Device; Reading: Boolean; Tracks: TTq4715Tracks;
  const Text: RawByteString; out Detail, Message: string): Integer;
begin
  Result := 0;
  Detail := '';
  Message := '';
  try
    if Reading then
      Device.Read(Tracks)
    else
      Device.Write(Tracks, Text);
  except
    on E: ETq4715Error do
    begin
      Result := E.Code;
      Detail := E.Detail;
      Message := E.Message;
    end;
  end;
end;

{ Each result code reaches the caller as ETq4715Error, with its name in the message. }
procedure ResultCodeCases;
type
  TCase = record
    Code: Integer;
    Reading: Boolean;
    Tracks: TTq4715Tracks;
    Text, Reply, Status: RawByteString;
    OpenOk, RaiseInRead: Boolean;
    Detail: string;
  end;
const
  Cases: array[0..6] of TCase = (
    (Code: tqErrUnavailable; Reading: True; Tracks: tqTrack2; Text: ''; Reply: ''; Status: '';
     OpenOk: False; RaiseInRead: False; Detail: 'the scripted port is not there'),
    (Code: tqErrNoAnswer; Reading: True; Tracks: tqTrack2; Text: ''; Reply: ''; Status: '';
     OpenOk: True; RaiseInRead: False; Detail: ''),
    (Code: tqErrNoAnswer; Reading: True; Tracks: tqTrack2; Text: ''; Reply: ''; Status: '';
     OpenOk: True; RaiseInRead: True; Detail: 'the scripted line broke'),
    (Code: tqErrOverflow; Reading: True; Tracks: tqTrack2; Text: ''; Reply: '';
     Status: 'p'; OpenOk: True; RaiseInRead: False; Detail: ''),
    (Code: tqErrReadFailed; Reading: True; Tracks: tqTrack3; Text: ''; Reply: #27's555?';
     Status: 'q'; OpenOk: True; RaiseInRead: False; Detail: ''),
    (Code: tqErrNoSeparator; Reading: False; Tracks: tqBothTracks; Text: 'nobar'; Reply: '';
     Status: 'p'; OpenOk: True; RaiseInRead: False; Detail: ''),
    (Code: tqErrWriteFailed; Reading: False; Tracks: tqTrack2; Text: '1234'; Reply: '';
     Status: 'q'; OpenOk: True; RaiseInRead: False; Detail: ''));
var
  Index, Code: Integer;
  Channel: TScripted;
  Device: TTq4715Device;
  Detail, Message: string;
begin
  for Index := 0 to High(Cases) do
  begin
    Channel := Script(Cases[Index].Reply, Cases[Index].Status);
    if Cases[Index].Code = tqErrOverflow then
      Channel.Reply := #27's' + StringOfChar('1', 250) + '?';
    Channel.OpenOk := Cases[Index].OpenOk;
    Channel.RaiseInRead := Cases[Index].RaiseInRead;
    Device := TTq4715Device.Create(ModulePath, Channel);
    try
      Code := CodeOf(Device, Cases[Index].Reading, Cases[Index].Tracks, Cases[Index].Text,
        Detail, Message);
      Expect((Code = Cases[Index].Code) and (Detail = Cases[Index].Detail) and
        (Pos(Tq4715CodeName(Code) + ' (' + IntToStr(Code) + ')', Message) = 1),
        Format('%s reaches the caller: %d, %s', [Tq4715CodeName(Cases[Index].Code), Code,
        Message]));
    finally
      Device.Free;
    end;
  end;

  { A code the unit does not know still fails, named as such. }
  Device := TTq4715Device.Create(TestModules + '/unknown_code.so', Script('', ''));
  try
    Code := CodeOf(Device, True, tqTrack2, '', Detail, Message);
    Expect((Code = -7) and (Message = 'an unknown result code (-7): the module returned a code' +
      ' this unit does not know'), 'an unknown code reaches the caller: ' + Message);
  finally
    Device.Free;
  end;
end;

{ A read and a write, with what crossed the wire; the caller's text is never written to. }
procedure TransactionCases;
const
  Text: RawByteString = '1234|5678';
var
  Channel: TScripted;
  Device: TTq4715Device;
  Got: RawByteString;
begin
  Channel := Script(#27's1234A5678?', 'p');
  Device := TTq4715Device.Create(ModulePath, Channel);
  try
    Got := Device.Read(tqBothTracks);
    Expect((Got = '1234|5678') and (Channel.Sent = #27'0'#27'B]'#27'j') and
      (Channel.Opened = 1) and (Channel.Closed = 1), 'read 23 gives "' + Got + '"');
    Channel.Sent := '';
    Device.Write(tqBothTracks, Text);
    Expect((Channel.Sent = #27'0'#27't1234A5678'#29#27'\'#27'j') and (Text = '1234|5678') and
      (Channel.Closed = 2), 'write 23 sends its text and leaves the caller''s string alone');
    Channel.Sent := '';
    Device.Write(tqTrack2, '');
    Expect(Channel.Sent = #27'0'#27't'#29#27'\'#27'j', 'write 2 of an empty text blanks track 2');
  finally
    Device.Free;
  end;
end;

{ Modules the device must not use, each refused with ETq4715Module by name. }
procedure RefusedModules;
const
  Modules: array[0..4] of string = ('wrong_kind', 'no_record', 'no_name', 'no_entry',
    'not_there');
  Said: array[0..4] of string = ('wrong device kind', 'returned no record', 'has no getName',
    'has no addDevice', 'not_there.so');
var
  Index: Integer;
  Refused: string;
begin
  for Index := 0 to High(Modules) do
  begin
    Refused := '';
    try
      TTq4715Device.Create(TestModules + '/' + Modules[Index] + '.so', Script('', '')).Free;
    except
      on E: ETq4715Module do
        Refused := E.Message;
    end;
    Expect(Pos(Said[Index], Refused) > 0, Modules[Index] + ' is refused: ' + Refused);
  end;
end;

begin
  if ParamCount <> 2 then
  begin
    Writeln(ErrOutput, 'usage: tq4715_test MODULE TEST-MODULES-FOLDER');
    Halt(2);
  end;
  ModulePath := ParamStr(1);
  TestModules := ParamStr(2);
  LayoutCases;
  ResultCodeCases;
  TransactionCases;
  RefusedModules;
  Writeln(Passes, ' passed, ', Failures, ' failed');
  if Failures > 0 then
    Halt(1);
end.
