// What the in-process fuzz programs of pel share beyond the host side
// (fuzz/host.h): drive C: mapped to the scratch folder alone (so that
// nothing a run does can reach a host file outside it), the program-wide
// records put back to their start values before every input, the streams a
// run left open closed after it (and a check that it left no other
// descriptor behind), the command line run in-process, and the engine over
// memory streams for packing and checking entries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "app/dispatcher.h"
#include "app/startup.h"
#include "catalogue/catalogue.h"
#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "drivers/builder.h"
#include "drivers/collect.h"
#include "drivers/delete.h"
#include "drivers/extract.h"
#include "drivers/volume_writer.h"
#include "engine/engine.h"
#include "fuzz/host.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "platform/signals.h"
#include "records/globals.h"
#include "shell/frame.h"
#include "shell/front_build.h"
#include "shell/setup.h"
#include "shell/shell_loop.h"
#include "ui/dialogs.h"
#include "ui/log.h"
#include "ui/menus.h"
#include "ui/progress.h"
#include "ui/screen.h"

namespace fuzz {

// ---- Program-wide state -----------------------------------------------------------

// Every program-wide record a run may change, as it was once the program had
// started: put back before each input, so that an input does the same
// whatever ran before it. Records that own memory or streams give them back
// first (Release).
template <typename T>
struct Saved {
  static_assert(std::is_trivially_copyable_v<T>, "a record the harness copies back");
  T Value;
};

struct Started {
  Saved<Settings> SetupRecord;
  Saved<ProgramFlags> ProgRecord;
  Saved<OperationState> OpRecord;
  Saved<ExtractState> XtRecord;
  Saved<DeleteState> DelRecord;
  Saved<VolumeState> VolumeRecord;
  Saved<CollectState> CollectRecord;
  Saved<BuildState> BuildRecord;
  Saved<ArchiveState> ArcRecord;
  Saved<PanelState> PanelRecord;
  Saved<LogState> ErrorLogRecord;
  Saved<WindowSlots> WindowsRecord;
  Saved<DialogLayout> LayoutRecord;
  Saved<FocusedButton> FocusedRecord;
  Saved<MouseState> MouseRecord;
  Saved<uint8_t> ScrollThumbRecord;
  Saved<MenuState> MenusRecord;
  Saved<CommandTable> CommandsRecord;
  Saved<ProgressState> ProgressRecord;
  Saved<ProgressHooks> StopHooksRecord;
  Saved<DialogHooks> UiHooksRecord;
  Saved<PanelHooks> PanelDrawRecord;
  Saved<LogHooks> LogRowHookRecord;
  Saved<FrameState> FrameRecord;
  Saved<DriveList> DrivesRecord;
  Saved<ShellState> ShellRecord;
  Saved<ShellCalls> ShellHooksRecord;
  Saved<SetupDialogState> SetupDialogsRecord;
  Saved<SetupCalls> SetupShellRecord;
  Saved<AddDialogState> AddDialogRecord;
  Saved<EngineHooks> HooksRecord;
  Saved<EntryJob> JobRecord;
  Saved<CipherState> CipherRecord;
};

#define PEL_FUZZ_EACH(X)                                                                          \
  X(::Setup, SetupRecord)                                                                         \
  X(Prog, ProgRecord)                                                                             \
  X(Op, OpRecord)                                                                                 \
  X(Xt, XtRecord) X(Del, DelRecord) X(Volume, VolumeRecord) X(Collect, CollectRecord)             \
      X(Build, BuildRecord) X(Arc, ArcRecord) X(Panel, PanelRecord) X(ErrorLog, ErrorLogRecord)   \
          X(Windows, WindowsRecord) X(Layout, LayoutRecord) X(Focused, FocusedRecord)             \
              X(Mouse, MouseRecord) X(ScrollThumb, ScrollThumbRecord) X(Menus, MenusRecord)       \
                  X(Commands, CommandsRecord) X(Progress, ProgressRecord)                         \
                      X(StopHooks, StopHooksRecord) X(UiHooks, UiHooksRecord)                     \
                          X(PanelDraw, PanelDrawRecord) X(LogRowHook, LogRowHookRecord)           \
                              X(Frame, FrameRecord) X(Drives, DrivesRecord) X(Shell, ShellRecord) \
                                  X(ShellHooks, ShellHooksRecord)                                 \
                                      X(SetupDialogs, SetupDialogsRecord)                         \
                                          X(SetupShell, SetupShellRecord)                         \
                                              X(AddDialog, AddDialogRecord) X(Hooks, HooksRecord) \
                                                  X(Job, JobRecord) X(Cipher, CipherRecord)

inline Started& StartValues() {
  static Started s;
  return s;
}

// Gives back what a run left behind: the archive streams, an output file, the
// log, the panel's records, saved screen areas and the builder's tables.
inline void Release() {
  CloseArchive();
  if (Arc.Out) DosClose(Arc.Out);
  Arc.Out = nullptr;
  if (Xt.Out) DosClose(Xt.Out);
  Xt.Out = nullptr;
  if (Build.Source) DosClose(Build.Source);
  Build.Source = nullptr;
  if (ErrorLog.On || ErrorLog.Stream) CloseLog();
  FreePanel();
  for (uint8_t*& slot : Windows.Saved) {
    free(slot);
    slot = nullptr;
  }
  free(Build.Replaced);
  Build.Replaced = nullptr;
  free(Build.Moved);
  Build.Moved = nullptr;
  Io.Input = nullptr;
  Io.Output = nullptr;
}

struct ProgramState {
  bool Ready = false;
  int Descriptors = -1;
};
inline ProgramState& Program() {
  static ProgramState p;
  return p;
}

// Once per process: the headless back-end, the engine's work buffers, drive
// C: on the scratch folder, and the start values of the records as start-up
// leaves them for a command.
inline void StartProgram() {
  ProgramState& p = Program();
  if (p.Ready) return;
  p.Ready = true;
  Root();
  // The program's handler of crash signals would end the process before the
  // fuzzer and the sanitizer could report: it is installed once, now, and
  // the handlers in place before it are put back, so that no temporary file
  // a run registers later installs it again.
  static const int crashes[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                SIGABRT, SIGBUS,  SIGFPE, SIGILL};
  struct sigaction kept[sizeof crashes / sizeof crashes[0]];
  for (size_t k = 0; k < sizeof crashes / sizeof crashes[0]; k++)
    sigaction(crashes[k], nullptr, &kept[k]);
  SignalsInstall();
  for (size_t k = 0; k < sizeof crashes / sizeof crashes[0]; k++)
    sigaction(crashes[k], &kept[k], nullptr);
  PlatformStartHeadless();
  if (EngineAllocDefault() != 0) Fail("no memory for the work buffers");
  ::Setup = Settings{0, 0, 0, 3, 0, 0, {}, {}, 0};
  snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, "%s", DEFAULT_EXCEPTIONS);
  Prog = {};
  Prog.Overwrite = 3;
  snprintf(Prog.ProgramPath, sizeof Prog.ProgramPath, "pel");
  Panel.Last = -1;
  Started& s = StartValues();
#define PEL_FUZZ_SAVE(r, f) memcpy(&s.f.Value, &r, sizeof r);
  PEL_FUZZ_EACH(PEL_FUZZ_SAVE)
#undef PEL_FUZZ_SAVE
}

// Before every command: the records as they started, a fresh drive map with
// C:\ current, the engine's buffers cleared (a decoder reading back before
// an entry's start sees the same bytes every time).
inline void ResetState() {
  StartProgram();
  Release();
  Started& s = StartValues();
#define PEL_FUZZ_LOAD(r, f) memcpy(&r, &s.f.Value, sizeof r);
  PEL_FUZZ_EACH(PEL_FUZZ_LOAD)
#undef PEL_FUZZ_LOAD
  for (int k = 0; k < 6; k++)
    if (EngineMem.Block[k]) memset(EngineMem.Block[k], 0, EngineBlockSize[k]);
  ResetCounters();
  Io.CipherOn = 0;
  PlatformStartHeadless();
  DosResetFaults();
  DosResetDrives();
  DosSetDrive(2);
  if (DosChDir("C:\\") != 0) Fail("drive C: is not the scratch folder");
  Program().Descriptors = OpenDescriptors();
}

// Before every input: the scratch folder empty, then ResetState.
inline void BeginRun() {
  StartProgram();
  Release();
  RemoveTree(Root(), false);
  ResetState();
}

// After every command: what it left open is closed, and then no descriptor
// may be left that was not there before it.
inline void EndRun() {
  Release();
  int now = OpenDescriptors();
  if (now != Program().Descriptors)
    Fail("a run left a descriptor open",
         std::to_string(Program().Descriptors) + " -> " + std::to_string(now));
}

// The 8.3 aliases of the host names in a folder (a DOS directory such as
// "C:\\OUT"): upper-cased host name -> the DOS name it is listed under, for
// the names that are not 8.3 names themselves.
inline std::map<std::string, std::string> AliasesIn(const char* dosDir) {
  std::map<std::string, std::string> out;
  DosFindData fd;
  std::string pattern = std::string(dosDir) + "\\*.*";
  for (int r = DosFindFirst(pattern.c_str(), 0x37, &fd); r == 0; r = DosFindNext(&fd)) {
    char host[4096];
    std::string dos = std::string(dosDir) + "\\" + fd.name;
    if (DosToHostPath(dos.c_str(), host, sizeof host) != 0) continue;
    std::string base = UpperText(BareName(host));
    if (base != fd.name) out[base] = fd.name;
  }
  return out;
}

// ---- The command line ---------------------------------------------------------------

// Runs `pel ARGS...` in-process in command mode (as CommandMode does after
// start-up) and returns the failures it counted: error boxes and logged
// errors, the run's exit status 2 when nonzero.
inline uint32_t RunPel(const std::vector<std::string>& args) {
  std::vector<std::string> all;
  all.push_back("pel");
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(all.size());
  // The shell on an archive waits for the user: not a command run.
  if (EntersShell(argc, argv.data())) return 0;
  Prog.Failures = 0;
  CommandMode(argc, argv.data());
  return Prog.Failures;
}

// ---- The engine over memory streams ------------------------------------------------

// A stream of bytes in memory in place of a file: read from Data, or written
// into Written. Chunk caps what one read returns (0: as much as asked).
struct MemStream {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Pos = 0;
  size_t Chunk = 0;
  Bytes Written;
};

inline int32_t MemRead(DosFile* f, void* buf, uint32_t count) {
  MemStream* s = reinterpret_cast<MemStream*>(f);
  size_t n = s->Size - s->Pos;
  if (n > count) n = count;
  if (s->Chunk && n > s->Chunk) n = s->Chunk;
  if (n) memcpy(buf, s->Data + s->Pos, n);
  s->Pos += n;
  return static_cast<int32_t>(n);
}

inline int32_t MemWrite(DosFile* f, const void* buf, uint32_t count) {
  MemStream* s = reinterpret_cast<MemStream*>(f);
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  s->Written.insert(s->Written.end(), p, p + count);
  return static_cast<int32_t>(count);
}

// The engine's hooks and job as they were, back when the memory streams are
// done with.
struct KeepEngine {
  EngineHooks SavedHooks = Hooks;
  EntryJob SavedJob = Job;
  ~KeepEngine() {
    Hooks = SavedHooks;
    Job = SavedJob;
  }
};

// The compressed stream of `plain` at `level`, enciphered when a password is
// given, as PackEntry writes it after the entry's name.
inline Bytes PackStream(const Bytes& plain, uint8_t level, const char* password, size_t chunk = 0) {
  KeepEngine keep;
  Hooks = EngineHooks{};
  Hooks.ReadStream = MemRead;
  Hooks.WriteStream = MemWrite;
  MemStream source;
  source.Data = plain.data();
  source.Size = plain.size();
  source.Chunk = chunk;
  MemStream archive;
  ResetCounters();
  Io.Input = reinterpret_cast<DosFile*>(&source);
  Io.Output = reinterpret_cast<DosFile*>(&archive);
  Job = EntryJob{};
  Job.Level = level;
  Job.SourceSize = static_cast<uint32_t>(plain.size());
  Job.PasswordOn = password && password[0];
  snprintf(Job.Password, sizeof Job.Password, "%s", password ? password : "");
  PackEntryData();
  Io.Input = Io.Output = nullptr;
  return archive.Written;
}

// The _NotUsed byte of an archive made with `password` (0 without one).
inline uint8_t CheckByteFor(const char* password) {
  if (!password || !password[0]) return 0;
  uint8_t key[CIPHER_KEY_SIZE];
  MakeCipherKey(password, key);
  CipherState state;
  CipherInit(&state, key, CIPHER_KEY_SIZE);
  uint8_t first = 0;
  CipherApply(&state, &first, 1);
  return MakePasswordCheck(first);
}

// Decodes the data of an entry with header `h` (its _NextFile capping the
// reads, as in an archive) from `packed`; what came out goes to *out. The
// archive's password flag and check byte are given. Returns the CRC-32 the
// decoder kept.
inline uint32_t UnpackStream(const Bytes& packed, const KLM_Header& h, uint8_t protectedArchive,
                             uint8_t checkByte, const char* password, Bytes* out,
                             size_t chunk = 0) {
  KeepEngine keep;
  Hooks = EngineHooks{};
  Hooks.ReadStream = MemRead;
  Hooks.WriteStream = MemWrite;
  MemStream in;
  in.Data = packed.data();
  in.Size = packed.size();
  in.Chunk = chunk;
  MemStream sink;
  ResetCounters();
  Io.Input = reinterpret_cast<DosFile*>(&in);
  Io.Output = reinterpret_cast<DosFile*>(&sink);
  Job = EntryJob{};
  Job.Header = h;
  Job.ArchivePassword = protectedArchive;
  Job.CheckByte = checkByte;
  Job.PasswordOn = password && password[0];
  snprintf(Job.Password, sizeof Job.Password, "%s", password ? password : "");
  UnpackEntry();
  Io.Input = Io.Output = nullptr;
  if (Io.BytesWritten != sink.Written.size()) Fail("BytesWritten is not what was written");
  *out = sink.Written;
  return Io.FileCrc;
}

// ---- Archives made on the host side ----------------------------------------------------

struct MadeEntry {
  std::string Name;
  Bytes Plain;
  uint8_t Level = 3;
  uint8_t Flag = FLAG_WHOLE;
  // Changes after packing: another stated size, a CRC that does not check.
  int64_t SizeCom = -1;
  bool BadCrc = false;
};

// A main header (password and comment flags, volume code) and the entries
// packed by the engine, each as PackEntry lays it out.
inline Bytes MakeArchive(const std::vector<MadeEntry>& entries, const char* password = "",
                         uint8_t commented = 0, uint8_t vol = 0) {
  Bytes out;
  ARH_Header main;
  FillArhHeader(&main, password && password[0] ? 1 : 0, commented, CheckByteFor(password), vol);
  uint8_t mb[ARH_SIZE];
  ArhToBytes(main, mb);
  out.insert(out.end(), mb, mb + ARH_SIZE);
  for (const MadeEntry& e : entries) {
    Bytes packed = PackStream(e.Plain, e.Level, password);
    KLM_Header h = {};
    h._Flag = e.Flag;
    h._NamLen = static_cast<uint8_t>(e.Name.size());
    h._Time = (12 << 11) | (34 << 5);
    h._Date = ((1997 - 1980) << 9) | (10 << 5) | 17;
    h._SizeCom =
        e.SizeCom >= 0 ? static_cast<uint32_t>(e.SizeCom) : static_cast<uint32_t>(e.Plain.size());
    h._NextFile = static_cast<uint32_t>(KLM_SIZE + e.Name.size() + packed.size());
    h._FileCRC = Crc32(e.Plain.data(), e.Plain.size()) ^ (e.BadCrc ? 1u : 0u);
    SealKlmHeader(&h);
    uint8_t hb[KLM_SIZE];
    KlmToBytes(h, hb);
    out.insert(out.end(), hb, hb + KLM_SIZE);
    out.insert(out.end(), e.Name.begin(), e.Name.end());
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

}  // namespace fuzz
