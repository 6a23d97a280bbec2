// The two entry points: PackEntry writes one entry (provisional header and
// name, compressed data, final header); UnpackEntry checks the password and
// decodes one entry's data.
#include <cstring>

#include "engine/internal.h"
#include "platform/dos.h"

namespace {

void StartKeyStream(const char* password) {
  uint8_t key[CIPHER_KEY_SIZE];
  MakeCipherKey(password, key);
  CipherInit(&Cipher, key, CIPHER_KEY_SIZE);
}

}  // namespace

void PackEntryData() {
  if (EngineBindBuffers()) return;  // start-up did not give the work buffers
  Io.FileCrc = UpdateCrc(nullptr, 0);
  // Only a key stream started for this entry ever touches its bytes, and a
  // split archive is never enciphered.
  Io.CipherOn = 0;
  if (Job.PasswordOn && Job.Password[0]) {
    StartKeyStream(Job.Password);
    Io.CipherOn = Job.MultiVolume ? 0 : 1;
  }
  BuildFixedCodes();
  InitBlock();
  InitMatcher(Job.Level);
  ParseInput();
  FlushOutput();
}

int PackEntry() {
  if (Hooks.ClearFileBar) Hooks.ClearFileBar(0x8E);
  WriteProvisionalHeader();
  PackEntryData();
  WriteFinalHeader(1);
  return 0;
}

void WriteProvisionalHeader() {
  int64_t here = Io.Output ? DosTell(Io.Output) : 0;
  Job.HeaderPos = here > 0 ? static_cast<uint32_t>(here) : 0;
  const char* name = Job.StoredName ? Job.StoredName : "";
  size_t len = std::strlen(name);
  if (len > 255) len = 255;
  Job.Header._Name = KLM_SIGNATURE;
  Job.Header._NamLen = static_cast<uint8_t>(len);
  // The header and the name go out in one write.
  uint8_t bytes[KLM_SIZE + 255];
  KlmToBytes(Job.Header, bytes);
  std::memcpy(bytes + KLM_SIZE, name, len);
  const uint32_t total = KLM_SIZE + static_cast<uint32_t>(len);
  if (StreamWrite(Io.Output, bytes, total) != static_cast<int32_t>(total) && Hooks.MessageBox)
    Hooks.MessageBox("Not Enough", " space ");
  Job.VolumeBytes += total;
}

void WriteFinalHeader(int mode) {
  if (Io.Output) DosSeek(Io.Output, Job.HeaderPos, 0);
  KLM_Header& h = Job.Header;
  h._SizeCom = Job.SourceSize;
  h._Time = Job.SourceTime;
  h._Date = Job.SourceDate;
  h._FileCRC = Io.FileCrc;
  if (mode == 1) {
    if (Job.PrevMode != 2) {
      h._Flag = FLAG_WHOLE;
      h._NextFile = KLM_SIZE + h._NamLen + Io.PackedSize;
    } else {
      h._Flag = FLAG_LAST;
      h._NextFile = Job.VolumeBytes;
    }
  } else {
    if (Job.PrevMode != 2) {
      h._Flag = FLAG_FIRST;
      h._NextFile = Job.VolumeBytes + Job.SplitPart;
    } else {
      h._Flag = FLAG_MIDDLE;
      h._NextFile = MIDDLE_NEXTFILE;
    }
  }
  SealKlmHeader(&h);
  uint8_t bytes[KLM_SIZE];
  KlmToBytes(h, bytes);
  StreamWrite(Io.Output, bytes, KLM_SIZE);
  if (Io.Output) DosSeek(Io.Output, 0, 2);
  Job.PrevMode = static_cast<uint8_t>(mode);
}

int PasswordOpens(const char* password, uint8_t checkByte) {
  int empty = password[0] == 0;
  uint8_t first = 0;
  if (!empty) {
    StartKeyStream(password);
    CipherApply(&Cipher, &first, 1);  // the first key-stream byte
  }
  return PasswordCheckMatches(checkByte, first, empty);
}

int UnpackEntry() {
  if (EngineBindBuffers()) return 0;
  Io.FileCrc = UpdateCrc(nullptr, 0);
  Io.CipherOn = 0;
  Io.Overrun = 0;
  int right = 1;
  if (Job.ArchivePassword) {
    right = PasswordOpens(Job.Password, Job.CheckByte);
    if (right && Job.Password[0]) {
      StartKeyStream(Job.Password);  // the data starts a fresh stream
      Io.CipherOn = 1;
    }
  }
  if (right) {
    BuildFixedCodes();
    InitBlock();
    DecodeEntry();
  }
  Io.CipherOn = 0;
  return 0;
}
