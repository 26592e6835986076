// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
{
  Tq4715 for Free Pascal and Delphi: the device record and the channel table of
  plugin/device_record.h and plugin/channel_ops.h, a device class over them, and a serial-port
  channel that keeps a host's duties (POSIX terminals with Free Pascal; the Win32 API with
  Delphi or Free Pascal on Windows).

    Device := TTq4715Device.Create('/usr/lib/x86_64-linux-gnu/tq4715/Tq4715.so',
      TTq4715SerialPort.Create('/dev/ttyUSB0'));
    Writeln(Device.Read(tqBothTracks));      // 'track2|track3'
    Device.Write(tqBothTracks, '1234|5678');  // ETq4715Error on failure

  Every function that crosses the boundary is cdecl, on every platform; the records are packed
  and their sizes checked when this unit is compiled.
}
unit Tq4715;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
{$ENDIF}

interface

uses
{$IFDEF MSWINDOWS}
  Windows,
{$ELSE}
  BaseUnix, Unix, TermIO, DynLibs,
{$ENDIF}
  SysUtils;

{$IFNDEF FPC}
{ Free Pascal's names for Delphi's types. }
type
  SizeInt = NativeInt;
  PtrUInt = NativeUInt;
  QWord = UInt64;
{$ENDIF}

const
  { What readCard may fill: a successful read delivers at most 199 bytes. }
  Tq4715BufferSize = 200;
  { The device kind getName answers. }
  Tq4715Kind = 'msf';

  { Result codes of readCard and writeCard (16-bit signed); >= 0 is success. }
  tqErrUnavailable = -1;
  tqErrNoAnswer = -2;
  tqErrOverflow = -3;
  tqErrReadFailed = -4;
  tqErrNoSeparator = -5;
  tqErrWriteFailed = -6;

type
  { The boundary's C types, spelt the same in Free Pascal and Delphi. }
  TTqInt16 = SmallInt;
  TTqInt32 = LongInt;

  { plugin/channel_ops.h: the host's five operations, each given the record's channel slot as
    Handle. The plug-in calls them only during a readCard or writeCard call. }
  TTqChannelOpen = function(Handle: Pointer; Mode: TTqInt32): TTqInt32; cdecl;
  TTqChannelClose = function(Handle: Pointer): TTqInt32; cdecl;
  TTqChannelRead = function(Handle: Pointer; Bytes: Pointer; Count, Timeout: TTqInt32): TTqInt32; cdecl;
  TTqChannelWrite = function(Handle: Pointer; Bytes: Pointer; Count: TTqInt32): TTqInt32; cdecl;
  TTqChannelPurge = function(Handle: Pointer): TTqInt32; cdecl;

  PTqChannelOps = ^TTqChannelOps;
  TTqChannelOps = packed record
    Open: TTqChannelOpen;   { slot 0 }
    Close: TTqChannelClose; { slot 1 }
    Read: TTqChannelRead;   { slot 2 }
    Write: TTqChannelWrite; { slot 3 }
    Purge: TTqChannelPurge; { slot 4 }
  end;

  { plugin/device_record.h: 15 pointer-wide slots; slot k at k pointers. }
  PTqDeviceRecord = ^TTqDeviceRecord;
  TTqGetName = function: PAnsiChar; cdecl;
  TTqReadCard = function(DeviceRecord: PTqDeviceRecord; Buffer: PByte; Track: TTqInt16): TTqInt16; cdecl;
  TTqWriteCard = function(DeviceRecord: PTqDeviceRecord; Data: PAnsiChar; Track: TTqInt16): TTqInt16; cdecl;
  TTqDeviceRecord = packed record
    Reserved0: Pointer;                   { slot 0, the host's; never touched by the plug-in }
    Channel: Pointer;                     { slot 1, host writes: passed to every channel call }
    Reserved2: array[0..4] of Pointer;    { slots 2-6, the host's }
    GetName: TTqGetName;                  { slot 7, the plug-in writes it in addDevice }
    Ops: PTqChannelOps;                   { slot 8, host writes: its table }
    Reserved9: array[0..3] of Pointer;    { slots 9-12, the host's }
    ReadCard: TTqReadCard;                { slot 13, the plug-in writes it in addDevice }
    WriteCard: TTqWriteCard;              { slot 14, the plug-in writes it in addDevice }
  end;

  { The module's one export, "addDevice": a new record, or nil when out of memory. }
  TTqAddDevice = function: PTqDeviceRecord; cdecl;

{ The layout the headers fix, checked where this unit is compiled: a record of another size
  stops the build here rather than corrupting memory at run time. }
{$IF SizeOf(TTqDeviceRecord) <> 15 * SizeOf(Pointer)}
  {$MESSAGE FATAL 'TTqDeviceRecord must be 15 pointer-wide slots (60 bytes on 32-bit, 120 on 64-bit)'}
{$IFEND}
{$IF SizeOf(TTqChannelOps) <> 5 * SizeOf(Pointer)}
  {$MESSAGE FATAL 'TTqChannelOps must be 5 pointer-wide slots'}
{$IFEND}
{$IF SizeOf(TTqInt16) <> 2}
  {$MESSAGE FATAL 'result codes and track selectors are 16-bit'}
{$IFEND}

type
  { The tracks of a read or write: selector 2, 3 or 23. }
  TTq4715Tracks = (tqTrack2, tqTrack3, tqBothTracks);

  { The record or the table is not laid out as the headers say. }
  ETq4715Layout = class(Exception);

  { The module cannot be used: it does not load, has no addDevice, gives no record, drives
    another kind of device, or leaves a slot this unit calls empty. }
  ETq4715Module = class(Exception);

  { A second read or write on a device while one runs: they would share its channel. }
  ETq4715Busy = class(Exception);

  { A read or write that failed: Code is the result code, CodeName its name (errNoAnswer...),
    Words what it means; Detail is what the channel said, when it said anything (the reason a
    port could not be opened). Message holds them all: 'errNoAnswer (-2): ...'. }
  ETq4715Error = class(Exception)
  private
    FCode: TTqInt16;
    FDetail: string;
  public
    constructor CreateCode(ACode: TTqInt16; const ADetail: string);
    function CodeName: string;
    function Words: string;
    property Code: TTqInt16 read FCode;
    property Detail: string read FDetail;
  end;

  { A channel: what the plug-in talks to the device through. Subclass it for a port of your
    own; TTq4715SerialPort is the real one. The methods run on the thread that called Read or
    Write. An exception they raise never reaches the plug-in: the call fails instead (open:
    unavailable; read: no byte; write: not sent) and its message becomes the error's Detail. }
  TTq4715Channel = class
  private
    FCancelled: LongBool;
    FDetail: string;
  protected
    { Start a transaction; False when the channel is not available (say why with Fail). }
    function Open: Boolean; virtual; abstract;
    { End it, giving back what Open took. }
    procedure Close; virtual; abstract;
    { Wait up to Timeout units for at most Count bytes into Buffer: the number stored, 0 when
      none came in time, -1 on failure. }
    function Read(Buffer: PByte; Count, Timeout: TTqInt32): TTqInt32; virtual; abstract;
    { Send all Count bytes; False when they could not all be sent. }
    function Write(Buffer: PByte; Count: TTqInt32): Boolean; virtual; abstract;
    { Discard pending input, without waiting. }
    procedure Purge; virtual; abstract;
    { Keep the reason of a failure for the error's message. }
    procedure Fail(const Reason: string);
  public
    { Make the pending or next Read and Write fail, so that the transaction ends and Close
      gives the port back. Only sets a flag: safe from a signal handler, a console control
      handler or another thread. }
    procedure Cancel;
    { Allow transactions again after Cancel. }
    procedure Uncancel;
    property Cancelled: LongBool read FCancelled;
    { Why the last transaction failed in the channel; '' when it did not. }
    property Detail: string read FDetail;
  end;

  { A serial port that keeps a host's duties: opened exclusively without waiting for a
    carrier, raw 9600 baud 8N1 without flow control, stale input flushed and a quiet line
    awaited at open, the timeout's unit 1000 ms (10 s for a swipe), a deadline for the whole
    transaction, the saved settings put back at close, Cancel honoured within 100 ms.
    PortName: a device path on POSIX (/dev/ttyUSB0), COMn on Windows. }
  TTq4715SerialPort = class(TTq4715Channel)
  private
    FPortName: string;
    FTimeoutUnitMs: Cardinal;
    FDeadlineMs: Cardinal;
    FEnd: QWord; { GetTickCount64 at which the transaction gives up }
{$IFDEF MSWINDOWS}
    FFile: THandle;
    FUser: THandle;
    FSaved: TDCB;
    FSavedTimeouts: TCommTimeouts;
    function Claim: Boolean;
    procedure LetGo;
    function LimitTo(Ms: Cardinal): Boolean;
{$ELSE}
    FFd: cint;
    FSaved: Termios;
    function WaitFor(Events: SmallInt; WaitMs: QWord): Integer;
{$ENDIF}
    function Refuse(const Reason: string): Boolean;
    procedure AwaitQuiet;
  protected
    function Open: Boolean; override;
    procedure Close; override;
    function Read(Buffer: PByte; Count, Timeout: TTqInt32): TTqInt32; override;
    function Write(Buffer: PByte; Count: TTqInt32): Boolean; override;
    procedure Purge; override;
  public
    constructor Create(const APortName: string);
    property PortName: string read FPortName;
    { What one unit of the plug-in's timeout is: 1000 ms, 10 s for each byte. }
    property TimeoutUnitMs: Cardinal read FTimeoutUnitMs write FTimeoutUnitMs;
    { The whole transaction ends after this, however busy the line: 30000 ms. }
    property DeadlineMs: Cardinal read FDeadlineMs write FDeadlineMs;
  end;

  { The module's path: UTF-16 on Windows, the bytes of the name elsewhere. }
{$IFDEF MSWINDOWS}
  TTq4715Path = UnicodeString;
{$ELSE}
  TTq4715Path = RawByteString;
{$ENDIF}

  { One reader/writer: the module, one record of it and the channel to the device. Read and
    Write run one whole transaction each on the calling thread; one at a time per device. }
  TTq4715Device = class
  private
    FModule: {$IFDEF MSWINDOWS}HMODULE{$ELSE}TLibHandle{$ENDIF};
    FRecord: PTqDeviceRecord;
    FModulePath: string;
    FChannel: TTq4715Channel;
    FOwnsChannel: Boolean;
    FReady: Boolean;
    FBusy: LongInt;
    function Check(Code: TTqInt16): TTqInt16;
    procedure Enter;
    procedure Leave;
  public
    { Loads the module by its path (never searched for), takes one record and gives it the
      channel, which the device frees when AOwnsChannel: also when Create fails, since Pascal
      then runs Destroy. ETq4715Module or ETq4715Layout when it cannot be used. Free Pascal on
      Windows: set DefaultSystemCodePage := CP_UTF8 first, or messages spell the path in the
      ANSI code page, which cannot spell most folder names (the module loads either way). }
    constructor Create(const ModulePath: TTq4715Path; AChannel: TTq4715Channel;
      AOwnsChannel: Boolean = True);
    destructor Destroy; override;
    { The tracks' bytes as the device gave them ('track2|track3' for both), with no
      terminator. Both tracks with track 3 unreadable still succeed: the last byte is then #0.
      ETq4715Error on failure. }
    function Read(Tracks: TTq4715Tracks): RawByteString;
    { Writes Text ('track2|track3' for both: the first '|' separates them). Text is copied:
      a constant or a shared string is never written to. ETq4715Error on failure. }
    procedure Write(Tracks: TTq4715Tracks; const Text: RawByteString);
    property Channel: TTq4715Channel read FChannel;
    property DeviceRecord: PTqDeviceRecord read FRecord;
    property ModulePath: string read FModulePath;
  end;

{ The selector of a track choice: 2, 3 or 23. }
function Tq4715Selector(Tracks: TTq4715Tracks): TTqInt16;

{ The name of a result code ('errNoAnswer'), 'an unknown result code' for one outside -6..-1. }
function Tq4715CodeName(Code: TTqInt16): string;

{ What a result code means. }
function Tq4715CodeWords(Code: TTqInt16): string;

{ Raises ETq4715Layout unless a record of RecordSize bytes with its channel, getName, ops,
  readCard and writeCard slots at SlotOffsets, and a table of OpsSize bytes, are the headers'
  layout for this pointer width. TTq4715Device.Create checks this unit's own records with it. }
procedure Tq4715CheckLayout(RecordSize, OpsSize: SizeInt; const SlotOffsets: array of SizeInt);

{ The ops table whose five functions call a TTq4715Channel given as the handle. }
function Tq4715ChannelOps: PTqChannelOps;

implementation

const
  PointerSize = SizeOf(Pointer);
  RecordSlots = 15;
  OpsSlots = 5;
  { The slots this unit uses, in the order Tq4715CheckLayout takes their offsets. }
  UsedSlots: array[0..4] of Integer = (1, 7, 8, 13, 14);
  UsedSlotNames: array[0..4] of string = ('channel', 'getName', 'ops', 'readCard', 'writeCard');
  CodeNames: array[1..6] of string = ('errUnavailable', 'errNoAnswer', 'errOverflow',
    'errReadFailed', 'errNoSeparator', 'errWriteFailed');
  CodeMeanings: array[1..6] of string = (
    'the channel is not available, or the call was refused for its arguments',
    'the device did not answer in time',
    'the device sent more than the 200 bytes of the buffer',
    'the device could not read the card',
    'a write of both tracks needs "|" between them',
    'the device could not write the card');
  QuietMs = 10;      { a quiet line: no byte for 10 ms, some byte times at 9600 baud }
  QuietMostMs = 250; { the wait for a quiet line ends after this, even on a busy line }
  SliceMs = 100;     { how often a wait looks for Cancel }

function Tq4715Selector(Tracks: TTq4715Tracks): TTqInt16;
const
  Selectors: array[TTq4715Tracks] of TTqInt16 = (2, 3, 23);
begin
  Result := Selectors[Tracks];
end;

function Tq4715CodeName(Code: TTqInt16): string;
begin
  if (Code >= -6) and (Code <= -1) then
    Result := CodeNames[-Code]
  else
    Result := 'an unknown result code';
end;

function Tq4715CodeWords(Code: TTqInt16): string;
begin
  if (Code >= -6) and (Code <= -1) then
    Result := CodeMeanings[-Code]
  else
    Result := 'the module returned a code this unit does not know';
end;

procedure Tq4715CheckLayout(RecordSize, OpsSize: SizeInt; const SlotOffsets: array of SizeInt);
var
  Slot: Integer;
begin
  if RecordSize <> RecordSlots * PointerSize then
    raise ETq4715Layout.CreateFmt('the device record is %d bytes, not %d (15 slots of %d bytes)',
      [RecordSize, RecordSlots * PointerSize, PointerSize]);
  if OpsSize <> OpsSlots * PointerSize then
    raise ETq4715Layout.CreateFmt('the channel table is %d bytes, not %d (5 slots of %d bytes)',
      [OpsSize, OpsSlots * PointerSize, PointerSize]);
  if Length(SlotOffsets) <> Length(UsedSlots) then
    raise ETq4715Layout.CreateFmt('%d slot offsets given, %d wanted',
      [Length(SlotOffsets), Length(UsedSlots)]);
  for Slot := 0 to High(UsedSlots) do
    if SlotOffsets[Slot] <> UsedSlots[Slot] * PointerSize then
      raise ETq4715Layout.CreateFmt('the %s slot is at byte %d, not %d (slot %d)',
        [UsedSlotNames[Slot], SlotOffsets[Slot], UsedSlots[Slot] * PointerSize, UsedSlots[Slot]]);
end;

{ The offsets of this unit's record, measured on a record of its own (@@ takes the address of
  a procedural field; @ would give the function it holds). }
procedure CheckOwnLayout;
var
  Probe: TTqDeviceRecord;
  Base: PtrUInt;
begin
  Base := PtrUInt(@Probe);
  Tq4715CheckLayout(SizeOf(TTqDeviceRecord), SizeOf(TTqChannelOps),
    [PtrUInt(@Probe.Channel) - Base, PtrUInt(@@Probe.GetName) - Base, PtrUInt(@Probe.Ops) - Base,
     PtrUInt(@@Probe.ReadCard) - Base, PtrUInt(@@Probe.WriteCard) - Base]);
end;

{ ETq4715Error }

constructor ETq4715Error.CreateCode(ACode: TTqInt16; const ADetail: string);
var
  Said: string;
begin
  FCode := ACode;
  FDetail := ADetail;
  Said := ADetail;
  if Said = '' then
    Said := Tq4715CodeWords(ACode);
  inherited CreateFmt('%s (%d): %s', [Tq4715CodeName(ACode), ACode, Said]);
end;

function ETq4715Error.CodeName: string;
begin
  Result := Tq4715CodeName(FCode);
end;

function ETq4715Error.Words: string;
begin
  Result := Tq4715CodeWords(FCode);
end;

{ TTq4715Channel }

procedure TTq4715Channel.Fail(const Reason: string);
begin
  if FDetail = '' then
    FDetail := Reason;
end;

procedure TTq4715Channel.Cancel;
begin
  FCancelled := True;
end;

procedure TTq4715Channel.Uncancel;
begin
  FCancelled := False;
end;

{ The five functions the plug-in calls, cdecl as the header declares them. Handle is the
  channel object. No exception may unwind through the plug-in's C frames, so each one ends
  here, as the failure of that call. }

function ExceptionText: string;
var
  Raised: TObject;
begin
  Raised := ExceptObject;
  if Raised is Exception then
    Result := Exception(Raised).Message
  else
    Result := 'an exception in the channel';
end;

function ChannelOpen(Handle: Pointer; Mode: TTqInt32): TTqInt32; cdecl;
begin
  Result := -1;
  try
    if TTq4715Channel(Handle).Open then
      Result := 0;
  except
    TTq4715Channel(Handle).Fail(ExceptionText);
  end;
end;

function ChannelClose(Handle: Pointer): TTqInt32; cdecl;
begin
  Result := 0;
  try
    TTq4715Channel(Handle).Close;
  except
    TTq4715Channel(Handle).Fail(ExceptionText);
  end;
end;

function ChannelRead(Handle: Pointer; Bytes: Pointer; Count, Timeout: TTqInt32): TTqInt32; cdecl;
begin
  Result := -1;
  try
    Result := TTq4715Channel(Handle).Read(Bytes, Count, Timeout);
    if Result > Count then { never more than asked: the plug-in lent Count bytes }
      Result := -1;
  except
    TTq4715Channel(Handle).Fail(ExceptionText);
  end;
end;

function ChannelWrite(Handle: Pointer; Bytes: Pointer; Count: TTqInt32): TTqInt32; cdecl;
begin
  Result := -1;
  try
    if TTq4715Channel(Handle).Write(Bytes, Count) then
      Result := Count;
  except
    TTq4715Channel(Handle).Fail(ExceptionText);
  end;
end;

function ChannelPurge(Handle: Pointer): TTqInt32; cdecl;
begin
  Result := 0;
  try
    TTq4715Channel(Handle).Purge;
  except
    TTq4715Channel(Handle).Fail(ExceptionText);
  end;
end;

var
  { One table for every channel: the plug-in keeps no copy of its address, and it lives as
    long as the program. }
  ChannelOpsTable: TTqChannelOps;

function Tq4715ChannelOps: PTqChannelOps;
begin
  Result := @ChannelOpsTable;
end;

{ TTq4715SerialPort }

constructor TTq4715SerialPort.Create(const APortName: string);
begin
  inherited Create;
  FPortName := APortName;
  FTimeoutUnitMs := 1000;
  FDeadlineMs := 30000;
{$IFDEF MSWINDOWS}
  FFile := INVALID_HANDLE_VALUE;
{$ELSE}
  FFd := -1;
{$ENDIF}
end;

{$IFDEF MSWINDOWS}

{ The Win32 port, written to the contract of examples/host_win32.c. }

function LastErrorText: string;
begin
  Result := SysErrorMessage(GetLastError);
end;

function TTq4715SerialPort.Refuse(const Reason: string): Boolean;
begin
  Fail('cannot open the port: ' + Reason);
  if FFile <> INVALID_HANDLE_VALUE then
    CloseHandle(FFile);
  FFile := INVALID_HANDLE_VALUE;
  LetGo;
  Result := False;
end;

{ The name of the mutex for the port's one user, as msf-host names it (serial/port_user_win32.h):
  the device the handle reaches, upper-case, '\' as '/'. }
function PortUserName(Handle: THandle; const Device: UnicodeString): UnicodeString;
type
  TFinalPath = function(File_: THandle; Path: PWideChar; Size, Flags: DWORD): DWORD; stdcall;
const
  Prefix = 'Global\Tq4715 serial port ';
  FileNameNormalized = 0;
  VolumeNameNT = 2;
  Forms: array[0..1] of DWORD = (0, VolumeNameNT); { VOLUME_NAME_DOS, VOLUME_NAME_NT }
var
  FinalPath: TFinalPath;
  Path: array[0..MAX_PATH - 1] of WideChar;
  Target: array[0..MAX_PATH - 1] of WideChar;
  Full: array[0..MAX_PATH - 1] of WideChar;
  From: UnicodeString;
  Name: PWideChar;
  Form, Length_, At: Integer;
  FullLength: DWORD;
  FilePart: PWideChar;
begin
  From := '';
  @FinalPath := GetProcAddress(GetModuleHandle('kernel32.dll'), 'GetFinalPathNameByHandleW');
  if Assigned(FinalPath) then
    for Form := 0 to 1 do
    begin
      Length_ := FinalPath(Handle, Path, MAX_PATH, FileNameNormalized or Forms[Form]);
      if (Length_ > 0) and (Length_ < MAX_PATH) then
      begin
        From := Path;
        Break;
      end;
    end;
  if From = '' then
  begin
    FilePart := nil;
    FullLength := GetFullPathNameW(PWideChar(Device), MAX_PATH, Full, FilePart);
    if (FullLength > 0) and (FullLength < MAX_PATH) then
    begin
      Name := Full;
      if (Copy(UnicodeString(Full), 1, 4) = '\\.\') or (Copy(UnicodeString(Full), 1, 4) = '\\?\') then
        Inc(Name, 4);
      if (Name^ <> #0) and (Pos('\', UnicodeString(Name)) = 0) and
        (QueryDosDeviceW(Name, Target, MAX_PATH) <> 0) then
        From := Target;
    end;
  end;
  if From = '' then
    From := Device;
  for At := 1 to Length(From) do
    if From[At] = '\' then
      From[At] := '/';
  Result := Prefix + WideUpperCase(From);
end;

function TTq4715SerialPort.Claim: Boolean;
var
  Name: UnicodeString;
begin
  Result := False;
  Name := PortUserName(FFile, '\\.\' + UnicodeString(FPortName));
  if Length(Name) >= MAX_PATH then
    Exit;
  FUser := CreateMutexW(nil, False, PWideChar(Name));
  if FUser = 0 then
    Exit;
  if WaitForSingleObject(FUser, 0) = WAIT_TIMEOUT then
  begin
    CloseHandle(FUser);
    FUser := 0;
    SetLastError(ERROR_ACCESS_DENIED);
    Exit;
  end;
  Result := True;
end;

procedure TTq4715SerialPort.LetGo;
begin
  if FUser <> 0 then
  begin
    ReleaseMutex(FUser);
    CloseHandle(FUser);
    FUser := 0;
  end;
end;

{ The DCB's flag bits (its C bit fields). }
const
  DcbBinary = $1;
  DcbParity = $2;
  DcbOutxCtsFlow = $4;
  DcbOutxDsrFlow = $8;
  DcbDtrControlMask = $30;
  DcbDtrControlEnable = $10;
  DcbDsrSensitivity = $40;
  DcbOutX = $100;
  DcbInX = $200;
  DcbRtsControlMask = $3000;
  DcbRtsControlEnable = $1000;
  DcbAbortOnError = $4000;

{ A COM port by the one spelling that reaches COM10 and above as well. }
function PortPath(const Name: string): UnicodeString;
begin
  if Copy(Name, 1, 4) = '\\.\' then
    Result := UnicodeString(Name)
  else
    Result := '\\.\' + UnicodeString(Name);
end;

function TTq4715SerialPort.Open: Boolean;
var
  Dcb: TDCB;
begin
  FFile := CreateFileW(PWideChar(PortPath(FPortName)), GENERIC_READ or GENERIC_WRITE, 0, nil,
    OPEN_EXISTING, 0, 0);
  FSaved.DCBlength := SizeOf(FSaved);
  if FFile = INVALID_HANDLE_VALUE then
    Exit(Refuse(LastErrorText));
  if not Claim then
    Exit(Refuse(LastErrorText + ' (another program uses the port)'));
  if not GetCommState(FFile, FSaved) or not GetCommTimeouts(FFile, FSavedTimeouts) then
    Exit(Refuse(LastErrorText));
  Dcb := FSaved;
  Dcb.BaudRate := CBR_9600;
  Dcb.ByteSize := 8;
  Dcb.Parity := NOPARITY;
  Dcb.StopBits := ONESTOPBIT;
  Dcb.Flags := (Dcb.Flags or DcbBinary) and not (DcbParity or DcbOutxCtsFlow or DcbOutxDsrFlow or
    DcbDsrSensitivity or DcbOutX or DcbInX or DcbAbortOnError or DcbDtrControlMask or
    DcbRtsControlMask) or DcbDtrControlEnable or DcbRtsControlEnable;
  if not SetCommState(FFile, Dcb) then
    Exit(Refuse(LastErrorText));
  PurgeComm(FFile, PURGE_RXCLEAR); { stale input would be taken for the card's answer }
  FEnd := GetTickCount64 + FDeadlineMs;
  AwaitQuiet;
  Result := True;
end;

procedure TTq4715SerialPort.Close;
begin
  SetCommState(FFile, FSaved);
  SetCommTimeouts(FFile, FSavedTimeouts);
  CloseHandle(FFile);
  FFile := INVALID_HANDLE_VALUE;
  LetGo;
end;

{ Bounds the next ReadFile or WriteFile to Ms, never past the transaction's end. }
function TTq4715SerialPort.LimitTo(Ms: Cardinal): Boolean;
var
  Timeouts: TCommTimeouts;
  Now_: QWord;
  Left: Cardinal;
begin
  Now_ := GetTickCount64;
  Left := 0;
  if Now_ < FEnd then
    Left := FEnd - Now_;
  FillChar(Timeouts, SizeOf(Timeouts), 0);
  if Ms < Left then
    Timeouts.ReadTotalTimeoutConstant := Ms
  else
    Timeouts.ReadTotalTimeoutConstant := Left;
  Timeouts.WriteTotalTimeoutConstant := Left;
  if Cancelled then
    Fail('cancelled')
  else if Left = 0 then
    Fail(Format('the transaction''s deadline of %d ms passed', [FDeadlineMs]));
  Result := (Left > 0) and not Cancelled and SetCommTimeouts(FFile, Timeouts);
end;

procedure TTq4715SerialPort.AwaitQuiet;
var
  Begun: QWord;
  Dropped: array[0..63] of Byte;
  Got: DWORD;
begin
  Begun := GetTickCount64;
  Got := 0;
  while (GetTickCount64 - Begun < QuietMostMs) and LimitTo(QuietMs) and
    ReadFile(FFile, Dropped, SizeOf(Dropped), Got, nil) and (Got > 0) do
    ;
end;

function TTq4715SerialPort.Read(Buffer: PByte; Count, Timeout: TTqInt32): TTqInt32;
var
  WaitMs, Spent, Slice: QWord;
  Begun: QWord;
  Got, Errors: DWORD;
begin
  WaitMs := QWord(Timeout) * FTimeoutUnitMs;
  Begun := GetTickCount64;
  repeat
    Spent := GetTickCount64 - Begun;
    if Cancelled then
      Exit(-1);
    if Spent >= WaitMs then
      Exit(0);
    Slice := WaitMs - Spent;
    if Slice > SliceMs then
      Slice := SliceMs;
    Got := 0;
    if not LimitTo(Slice) or not ReadFile(FFile, Buffer^, Count, Got, nil) then
      Exit(-1);
    if Got > 0 then
      Exit(Got);
    { A read that ends empty succeeds even on a line that has gone; the error state tells. }
    Errors := 0;
    if not ClearCommError(FFile, Errors, nil) then
      Exit(-1);
  until False;
end;

function TTq4715SerialPort.Write(Buffer: PByte; Count: TTqInt32): Boolean;
var
  Sent: DWORD;
begin
  Sent := 0;
  Result := LimitTo(FDeadlineMs) and WriteFile(FFile, Buffer^, Count, Sent, nil) and
    (Sent = DWORD(Count));
end;

procedure TTq4715SerialPort.Purge;
begin
  PurgeComm(FFile, PURGE_RXCLEAR);
end;

{$ELSE}

{ The POSIX terminal, written to the contract of examples/host_posix.c. }

function ErrnoText(Error: cint): string;
begin
  if (Error = ESysEWOULDBLOCK) or (Error = ESysEAGAIN) then
    Error := ESysEBUSY; { locked: in use by another program }
  Result := SysErrorMessage(Error);
end;

function TTq4715SerialPort.Refuse(const Reason: string): Boolean;
begin
  Fail('cannot open the port: ' + Reason);
  if FFd >= 0 then
    FpClose(FFd);
  FFd := -1;
  Result := False;
end;

function TTq4715SerialPort.Open: Boolean;
var
  Raw: Termios;
begin
  { O_NONBLOCK: open returns at once instead of waiting for a carrier that a reader/writer
    need not raise; kept, as poll does the waiting and no write blocks for long. }
  FFd := FpOpen(PAnsiChar(AnsiString(FPortName)), O_RDWR or O_NOCTTY or O_NONBLOCK);
  if FFd < 0 then
    Exit(Refuse(ErrnoText(fpgeterrno)));
  FpFcntl(FFd, F_SETFD, 1); { FD_CLOEXEC: a program this one starts gets no copy }
  if (FpFlock(FFd, LOCK_EX or LOCK_NB) <> 0) or (TCGetAttr(FFd, FSaved) <> 0) then
    Exit(Refuse(ErrnoText(fpgeterrno)));
  Raw := FSaved;
  CFMakeRaw(Raw); { 8 data bits, no parity, no echo or translation, no XON/XOFF output }
  Raw.c_iflag := Raw.c_iflag and not IXOFF; { nor XON/XOFF input }
  { CLOCAL: the modem lines are ignored, carrier included; 1 stop bit; no RTS/CTS. }
  Raw.c_cflag := (Raw.c_cflag or CLOCAL or CREAD) and not (CSTOPB or CRTSCTS);
  CFSetISpeed(Raw, B9600);
  CFSetOSpeed(Raw, B9600);
  if TCSetAttr(FFd, TCSANOW, Raw) <> 0 then
    Exit(Refuse(ErrnoText(fpgeterrno)));
  TCFlush(FFd, TCIFLUSH); { stale input would be taken for the card's answer }
  FEnd := GetTickCount64 + FDeadlineMs;
  AwaitQuiet;
  Result := True;
end;

procedure TTq4715SerialPort.Close;
begin
  TCSetAttr(FFd, TCSANOW, FSaved);
  FpClose(FFd); { also releases the lock }
  FFd := -1;
end;

{ Waits up to WaitMs for the events, never past the deadline: poll's result, or -1 once the
  deadline has passed, on Cancel, or when the line hung up. Looks for Cancel every SliceMs. }
function TTq4715SerialPort.WaitFor(Events: SmallInt; WaitMs: QWord): Integer;
var
  Ready: PollFd;
  Now_, Stop, Left: QWord;
  Polled: cint;
begin
  Stop := GetTickCount64 + WaitMs;
  repeat
    Now_ := GetTickCount64;
    if Cancelled then
    begin
      Fail('cancelled');
      Exit(-1);
    end;
    if FEnd <= Now_ then
    begin
      Fail(Format('the transaction''s deadline of %d ms passed', [FDeadlineMs]));
      Exit(-1);
    end;
    if Stop < FEnd then
      Left := Stop
    else
      Left := FEnd;
    if Left <= Now_ then
      Exit(0);
    Left := Left - Now_;
    if Left > SliceMs then
      Left := SliceMs;
    Ready.fd := FFd;
    Ready.events := Events;
    Ready.revents := 0;
    Polled := FpPoll(@Ready, 1, Left);
    if Polled > 0 then
    begin
      if Ready.revents and Events <> 0 then
        Exit(Polled);
      Fail('the line hung up');
      Exit(-1);
    end;
    if (Polled < 0) and (fpgeterrno <> ESysEINTR) then
      Exit(-1);
  until False;
end;

{ After the flush at open: what still comes (a status the device sends late for an earlier
  transaction) is no answer either. It is dropped until the line has been quiet a while. }
procedure TTq4715SerialPort.AwaitQuiet;
var
  Most: QWord;
  Dropped: array[0..63] of Byte;
begin
  Most := GetTickCount64 + QuietMostMs;
  while (GetTickCount64 < Most) and (WaitFor(POLLIN, QuietMs) > 0) and
    (FpRead(FFd, Dropped, SizeOf(Dropped)) > 0) do
    ;
end;

function TTq4715SerialPort.Read(Buffer: PByte; Count, Timeout: TTqInt32): TTqInt32;
var
  Ready: Integer;
  Got: TSsize;
begin
  Ready := WaitFor(POLLIN, QWord(Timeout) * FTimeoutUnitMs);
  if Ready <= 0 then
    Exit(Ready);
  Got := FpRead(FFd, Buffer^, Count);
  if Got < 0 then
    Exit(-1);
  Result := Got;
end;

function TTq4715SerialPort.Write(Buffer: PByte; Count: TTqInt32): Boolean;
var
  Sent: TSsize;
  Error: cint;
begin
  while Count > 0 do
  begin
    Sent := FpWrite(FFd, Buffer^, Count);
    if Sent > 0 then
    begin
      Inc(Buffer, Sent);
      Dec(Count, Sent);
      Continue;
    end;
    Error := fpgeterrno;
    if ((Sent < 0) and (Error <> ESysEINTR) and (Error <> ESysEAGAIN)) or
      (WaitFor(POLLOUT, FDeadlineMs) <= 0) then
      Exit(False);
  end;
  Result := True;
end;

procedure TTq4715SerialPort.Purge;
begin
  TCFlush(FFd, TCIFLUSH);
end;

{$ENDIF}

{ TTq4715Device }

constructor TTq4715Device.Create(const ModulePath: TTq4715Path; AChannel: TTq4715Channel;
  AOwnsChannel: Boolean);
var
  Add: TTqAddDevice;
  Kind: PAnsiChar;
  Path: string;
{$IFDEF MSWINDOWS}
  Full: array of WideChar;
  Size: DWORD;
  FilePart: PWideChar;
{$ENDIF}
begin
  inherited Create;
  FChannel := AChannel;
  FOwnsChannel := AOwnsChannel;
  CheckOwnLayout;
  if FChannel = nil then
    raise ETq4715Module.Create('no channel');
  Path := string(ModulePath);
  FModulePath := Path;
{$IFDEF MSWINDOWS}
  { By the full path, never through the search order, which includes the current folder. }
  FilePart := nil;
  Size := GetFullPathNameW(PWideChar(ModulePath), 0, nil, FilePart);
  SetLength(Full, Size + 1);
  if (Size = 0) or (GetFullPathNameW(PWideChar(ModulePath), Size, @Full[0], FilePart) = 0) then
    raise ETq4715Module.CreateFmt('%s: %s', [Path, SysErrorMessage(GetLastError)]);
  FModule := LoadLibraryW(@Full[0]);
  if FModule = 0 then
    raise ETq4715Module.CreateFmt('%s: %s', [Path, SysErrorMessage(GetLastError)]);
  Add := TTqAddDevice(GetProcAddress(FModule, 'addDevice'));
{$ELSE}
  { A bare name would be searched for like a system library: it is taken as a file here. }
  if Pos('/', ModulePath) = 0 then
    FModule := LoadLibrary('./' + ModulePath)
  else
    FModule := LoadLibrary(ModulePath);
  if FModule = NilHandle then
    raise ETq4715Module.Create(GetLoadErrorStr);
  Add := TTqAddDevice(GetProcedureAddress(FModule, 'addDevice'));
{$ENDIF}
  if not Assigned(Add) then
    raise ETq4715Module.CreateFmt('%s has no addDevice', [Path]);
  FRecord := Add();
  if FRecord = nil then
    raise ETq4715Module.CreateFmt('addDevice of %s returned no record', [Path]);
  { Each slot is checked before it is called: a plug-in that leaves one empty is refused by
    name, not called through a null pointer. }
  if not Assigned(FRecord^.GetName) then
    raise ETq4715Module.CreateFmt('not a device plug-in: the record of %s has no getName', [Path]);
  Kind := FRecord^.GetName();
  if (Kind = nil) or (AnsiString(Kind) <> Tq4715Kind) then
    raise ETq4715Module.CreateFmt('wrong device kind: %s drives "%s", not "%s"',
      [Path, string(AnsiString(Kind)), Tq4715Kind]);
  FRecord^.Channel := FChannel; { before the first read or write }
  FRecord^.Ops := Tq4715ChannelOps;
  FReady := True;
end;

destructor TTq4715Device.Destroy;
begin
  { The record is never freed: it came from the module's C runtime, which has no release for
    it (60 or 120 bytes per device). The module stays loaded: the record's slots point into it.
    A module that Create refused is unloaded: nothing of it is kept. }
  if not FReady and (FModule <> {$IFDEF MSWINDOWS}0{$ELSE}NilHandle{$ENDIF}) then
{$IFDEF MSWINDOWS}
    FreeLibrary(FModule);
{$ELSE}
    UnloadLibrary(FModule);
{$ENDIF}
  if FOwnsChannel then
    FChannel.Free;
  inherited Destroy;
end;

procedure TTq4715Device.Enter;
begin
  { Calls through one record share its channel: a second one at the same time is refused. }
  if InterlockedExchange(FBusy, 1) <> 0 then
    raise ETq4715Busy.Create('a read or write is already running on this device');
  FChannel.FDetail := '';
end;

procedure TTq4715Device.Leave;
begin
  InterlockedExchange(FBusy, 0);
end;

function TTq4715Device.Check(Code: TTqInt16): TTqInt16;
begin
  if Code < 0 then
    raise ETq4715Error.CreateCode(Code, FChannel.Detail);
  Result := Code;
end;

function TTq4715Device.Read(Tracks: TTq4715Tracks): RawByteString;
var
  Buffer: array[0..Tq4715BufferSize - 1] of Byte;
  Stored: TTqInt16;
begin
  if not Assigned(FRecord^.ReadCard) then
    raise ETq4715Module.CreateFmt('not a device plug-in: the record of %s has no readCard',
      [FModulePath]);
  Enter;
  try
    Stored := Check(FRecord^.ReadCard(FRecord, @Buffer[0], Tq4715Selector(Tracks)));
  finally
    Leave;
  end;
  SetLength(Result, Stored);
  if Stored > 0 then
    Move(Buffer[0], Result[1], Stored);
end;

procedure TTq4715Device.Write(Tracks: TTq4715Tracks; const Text: RawByteString);
var
  Data: array of AnsiChar;
begin
  if not Assigned(FRecord^.WriteCard) then
    raise ETq4715Module.CreateFmt('not a device plug-in: the record of %s has no writeCard',
      [FModulePath]);
  if Pos(#0, Text) > 0 then
    raise EArgumentException.Create('the text holds a NUL byte, which would end it there');
  { The plug-in lends the first '|' while it sends: it writes to the string, so it gets a copy
    of its own, never the caller's (a constant, or shared with other strings). }
  SetLength(Data, Length(Text) + 1);
  if Length(Text) > 0 then
    Move(Text[1], Data[0], Length(Text));
  Data[Length(Text)] := #0;
  Enter;
  try
    Check(FRecord^.WriteCard(FRecord, @Data[0], Tq4715Selector(Tracks)));
  finally
    Leave;
  end;
end;

initialization
  ChannelOpsTable.Open := ChannelOpen;
  ChannelOpsTable.Close := ChannelClose;
  ChannelOpsTable.Read := ChannelRead;
  ChannelOpsTable.Write := ChannelWrite;
  ChannelOpsTable.Purge := ChannelPurge;
end.
