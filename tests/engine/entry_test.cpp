// PackEntry and UnpackEntry over real files: headers, names, sizes, the
// header rewrite of split entries, short header writes, and passwords.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "engine_fixture.h"
#include "platform/dos.h"

namespace {

// A host folder that lives as long as the object: the constructor makes it, the destructor removes
// it with its contents, and the two path methods name the same file for the DOS services and for
// the host.
struct TempDir {
  std::string Host;
  TempDir() {
    char tmpl[] = "/tmp/pel_engine_XXXXXX";
    // mkdtemp writes the final name into tmpl, so that has to be a writable array; Host keeps a
    // copy because tmpl ends with the constructor.
    Host = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + Host + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", Host.c_str());
  }
  // Asked anew each time: the alias of the folder's long name is the
  // platform's to give, and a test's drive reset may give it afresh while
  // other runs add folders of the same kind beside it.
  std::string DosPath(const char* name) const {
    char buf[1024];
    // A failed mapping gives an empty string, which SetUp of the fixture checks for before a test
    // body runs.
    if (DosFromHostPath(Host.c_str(), buf, sizeof buf) != 0) return "";
    return std::string(buf) + "\\" + name;
  }
  std::string HostPath(const char* name) const { return Host + "/" + name; }
};

void WriteHost(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before a caller opens it through the DOS services.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

KLM_Header HeaderAt(const std::vector<uint8_t>& archive, size_t pos) {
  KLM_Header h{};
  // With fewer than KLM_SIZE bytes left the header stays all zero, so a truncated archive shows up
  // as failed expectations and not as a read past the end.
  if (pos + KLM_SIZE <= archive.size()) KlmFromBytes(archive.data() + pos, &h);
  return h;
}

}  // namespace

// Runs PackEntry and UnpackEntry on real files in a folder of the test's own. PackFile appends an
// entry to the archive the test holds open, UnpackAt decodes one from the archive's bytes, and
// boxes collects the messages raised on the way.
class EntryPoints : public EngineTest {
 protected:
  TempDir dir;
  std::vector<std::string> boxes;
  void SetUp() override {
    // The base installs the memory streams, so it has to run before the hooks are cleared below.
    EngineTest::SetUp();
    DosResetDrives();
    Hooks.ReadStream = nullptr;  // the DOS file services
    Hooks.WriteStream = nullptr;
    ASSERT_FALSE(dir.DosPath("X").empty());
    static std::vector<std::string>* box;
    // Assigned apart from the declaration: an initializer on the static would run for the first
    // test only and leave later ones with a pointer into a destroyed fixture. Being static, it
    // needs no capture in the lambda.
    box = &boxes;
    Hooks.MessageBox = [](const char* a, const char* b) {
      box->push_back(std::string(a) + "|" + b);
    };
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion, so an injected fault does not reach the next
    // test.
    DosResetFaults();
    EngineTest::TearDown();
  }

  // Packs a host file as one entry at the end of the open archive.
  void PackFile(DosFile* archive, const std::vector<uint8_t>& data, const char* name, int level) {
    WriteHost(dir.HostPath("SRC.BIN"), data);
    DosFile* src = DosOpen(dir.DosPath("SRC.BIN").c_str(), "rb");
    ASSERT_NE(src, nullptr);
    Io.Input = src;
    Io.Output = archive;
    Job.StoredName = name;
    Job.SourceSize = static_cast<uint32_t>(data.size());
    Job.SourceTime = 0x6000;
    Job.SourceDate = 0x5A21;
    Job.Level = static_cast<uint8_t>(level);
    // Counting starts afresh for each entry, so the caller can read this entry's own packed size
    // from Io.PackedSize afterwards.
    ResetCounters();
    EXPECT_EQ(PackEntry(), 0);
    DosClose(src);
  }

  // Decodes the entry whose header starts at pos.
  std::vector<uint8_t> UnpackAt(const std::vector<uint8_t>& archive, size_t pos) {
    WriteHost(dir.HostPath("ARC.PEL"), archive);
    KLM_Header h = HeaderAt(archive, pos);
    DosFile* in = DosOpen(dir.DosPath("ARC.PEL").c_str(), "rb");
    DosFile* out = DosOpen(dir.DosPath("OUT.BIN").c_str(), "wb");
    // An EXPECT, since the ASSERT macros need a function that returns void.
    EXPECT_TRUE(in && out);
    // Steps over the header and the name, so the decoder's first read gets the first packed byte.
    DosSeek(in, static_cast<int32_t>(pos + KLM_SIZE + h._NamLen), 0);
    // The entry's own header replaces the one from the base SetUp, whose size of 0xFFFFFFFF gave
    // the decoder no point to stop at.
    Job.Header = h;
    Io.Input = in;
    Io.Output = out;
    ResetCounters();
    UnpackEntry();
    EXPECT_EQ(Io.FileCrc, h._FileCRC);
    DosClose(in);
    DosClose(out);
    Io.Input = Io.Output = nullptr;
    return ReadHost(dir.HostPath("OUT.BIN"));
  }
};

TEST_F(EntryPoints, TwoEntriesBackToBack) {
  const std::vector<uint8_t> text = TextBytes(90000, 1);
  const std::vector<uint8_t> noise = UniqueTrigrams(30000);
  DosFile* arc = DosOpen(dir.DosPath("ARC.PEL").c_str(), "wb+");
  ASSERT_NE(arc, nullptr);
  uint8_t main[ARH_SIZE] = {'T', 'I', 'V', 'A'};
  ASSERT_EQ(DosWrite(arc, main, ARH_SIZE), static_cast<int32_t>(ARH_SIZE));
  PackFile(arc, text, "DOCS\\TEXT.TXT", 3);
  // Saved now, because the next PackFile resets the counters.
  uint32_t firstPacked = Io.PackedSize;
  PackFile(arc, noise, "NOISE.BIN", 7);
  uint32_t secondPacked = Io.PackedSize;
  DosClose(arc);
  Io.Output = nullptr;
  const std::vector<uint8_t> bytes = ReadHost(dir.HostPath("ARC.PEL"));

  KLM_Header a = HeaderAt(bytes, ARH_SIZE);
  EXPECT_EQ(CheckKlmHeader(a), 0);
  EXPECT_EQ(a._Flag, FLAG_WHOLE);
  EXPECT_EQ(a._NamLen, 13);
  // The name follows the archive header and the entry header, which together take 32 bytes; 32 to
  // 45 is the 13 bytes of the name.
  EXPECT_EQ(std::string(bytes.begin() + 32, bytes.begin() + 45), "DOCS\\TEXT.TXT");
  // _SizeCom holds the size of the source, not of the packed data.
  EXPECT_EQ(a._SizeCom, text.size());
  EXPECT_EQ(a._Time, 0x6000);
  EXPECT_EQ(a._Date, 0x5A21);
  EXPECT_EQ(a._FileCRC, CrcOf(text));
  // The distance from this header to the next one: header, name and packed data. Adding it to the
  // entry's own position finds the second entry below.
  EXPECT_EQ(a._NextFile, KLM_SIZE + 13 + firstPacked);
  KLM_Header b = HeaderAt(bytes, ARH_SIZE + a._NextFile);
  EXPECT_EQ(CheckKlmHeader(b), 0);
  EXPECT_EQ(b._NextFile, KLM_SIZE + 9 + secondPacked);
  // Stored blocks: a little more than the file itself.
  EXPECT_GT(secondPacked, noise.size());
  EXPECT_LT(secondPacked, noise.size() + 100);
  EXPECT_EQ(bytes.size(), ARH_SIZE + a._NextFile + b._NextFile);

  EXPECT_TRUE(UnpackAt(bytes, ARH_SIZE) == text);
  EXPECT_TRUE(UnpackAt(bytes, ARH_SIZE + a._NextFile) == noise);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(EntryPoints, FinalHeaderOfSplitEntries) {
  // The volume writer's rewrites: first, middle and last portion, then an
  // ordinary entry again.
  struct Step {
    int mode;
    uint32_t volumeBytes;
    uint16_t splitPart;
    uint8_t flag;
    uint32_t nextFile;
  };
  // A first portion expects the sum of both counts, 40000 + 1200 = 41200, a middle one the fixed
  // MIDDLE_NEXTFILE, and a last one its volume bytes, 9000. With both counts zero the entry is
  // whole: header, the 5 letters of A.TXT and the 77 packed bytes set below.
  const Step steps[] = {
      {2, 40000, 1200, FLAG_FIRST, 41200},
      {2, 51200, 0, FLAG_MIDDLE, MIDDLE_NEXTFILE},
      {1, 9000, 0, FLAG_LAST, 9000},
      {1, 0, 0, FLAG_WHOLE, KLM_SIZE + 5 + 77},
  };
  DosFile* arc = DosOpen(dir.DosPath("ARC.PEL").c_str(), "wb+");
  ASSERT_NE(arc, nullptr);
  Io.Output = arc;
  Job.StoredName = "A.TXT";
  Job.SourceSize = 123456;
  for (const Step& st : steps) {
    ResetCounters();
    Io.PackedSize = 77;
    Io.FileCrc = 0xDEADBEEF;
    WriteProvisionalHeader();
    int32_t at = Job.HeaderPos;
    // Set only after the provisional header, which adds its own size to VolumeBytes and would
    // spoil the step's number.
    Job.VolumeBytes = st.volumeBytes;
    Job.SplitPart = st.splitPart;
    WriteFinalHeader(st.mode);
    // The final header is written back at an earlier position. If the file were left there, the
    // next step's header would land on top of this entry.
    EXPECT_EQ(DosTell(arc), DosFileLength(arc)) << "the archive is left at its end";
    // ReadHost opens the file a second time while arc is still open, so buffered bytes must be out
    // first.
    DosFlush(arc);
    KLM_Header h = HeaderAt(ReadHost(dir.HostPath("ARC.PEL")), static_cast<size_t>(at));
    EXPECT_EQ(CheckKlmHeader(h), 0);
    EXPECT_EQ(h._Flag, st.flag) << st.mode;
    EXPECT_EQ(h._NextFile, st.nextFile) << st.mode;
    EXPECT_EQ(h._SizeCom, 123456u);
    EXPECT_EQ(h._FileCRC, 0xDEADBEEFu);
  }
  // Each provisional header added its size and the name to the volume count.
  Job.VolumeBytes = 0;
  WriteProvisionalHeader();
  EXPECT_EQ(Job.VolumeBytes, KLM_SIZE + 5);
  DosClose(arc);
  Io.Output = nullptr;
}

TEST_F(EntryPoints, ShortHeaderWriteIsReported) {
  DosFile* arc = DosOpen(dir.DosPath("ARC.PEL").c_str(), "wb+");
  ASSERT_NE(arc, nullptr);
  Io.Output = arc;
  Job.StoredName = "NAME.TXT";
  DosInjectFault(FAULT_WRITE, 1, FAULT_SHORT);
  WriteProvisionalHeader();
  // Comparing the whole vector also proves that the message came exactly once.
  EXPECT_EQ(boxes, std::vector<std::string>{"Not Enough| space "});
  DosClose(arc);
  Io.Output = nullptr;
}

class Passwords : public EngineTest {
 protected:
  std::vector<uint8_t> PackWith(const std::vector<uint8_t>& data, const char* password,
                                uint8_t multiVolume = 0) {
    // The switches are on for this one call and cleared after it, so a later plain Pack is not
    // enciphered.
    Job.PasswordOn = 1;
    snprintf(Job.Password, sizeof Job.Password, "%s", password);
    Job.MultiVolume = multiVolume;
    std::vector<uint8_t> s = Pack(data, 3);
    Job.PasswordOn = 0;
    Job.MultiVolume = 0;
    return s;
  }
  static uint8_t CheckByteFor(const char* password) {
    uint8_t key[CIPHER_KEY_SIZE];
    MakeCipherKey(password, key);
    // A state of its own, so working out the check byte leaves the engine's global Cipher alone.
    CipherState st;
    CipherInit(&st, key, CIPHER_KEY_SIZE);
    uint8_t first = 0;
    CipherApply(&st, &first, 1);
    return MakePasswordCheck(first);
  }
  std::vector<uint8_t> UnpackWith(const std::vector<uint8_t>& s, uint8_t archivePassword,
                                  uint8_t checkByte, const char* password, uint32_t* crc) {
    Job.ArchivePassword = archivePassword;
    Job.CheckByte = checkByte;
    snprintf(Job.Password, sizeof Job.Password, "%s", password);
    return Unpack(s, crc);
  }
};

TEST_F(Passwords, RightWrongAndEmpty) {
  const std::vector<uint8_t> data = TextBytes(80000, 3);
  const std::vector<uint8_t> plain = Pack(data, 3);
  const std::vector<uint8_t> secret = PackWith(data, "secret");
  ASSERT_EQ(secret.size(), plain.size());
  EXPECT_FALSE(secret == plain);
  const uint8_t check = CheckByteFor("secret");
  // decodes says whether the password check lets the entry through, not whether the right bytes
  // come out; the last case passes the check and still gives a wrong CRC.
  struct Case {
    const char* password;
    uint8_t stored;
    bool decodes;
  };
  const Case cases[] = {
      {"secret", check, true},
      {"secret", check, true},  // again: the key stream starts afresh
      {"Secret", check, false},
      {"", check, false},
      {"", PASSWORD_CHECK_PLAIN, true},  // accepted, but the bytes stay enciphered
  };
  for (const Case& c : cases) {
    // Starts at 1 so that the zero expected of a refused password must have been stored by Unpack.
    uint32_t crc = 1;
    std::vector<uint8_t> out = UnpackWith(secret, 1, c.stored, c.password, &crc);
    if (c.decodes && c.password[0]) {
      EXPECT_TRUE(out == data) << c.password;
      EXPECT_EQ(crc, CrcOf(data));
    } else if (c.decodes) {
      EXPECT_NE(crc, CrcOf(data));
    } else {
      EXPECT_TRUE(out.empty()) << c.password;
      EXPECT_EQ(crc, 0u) << c.password;
    }
  }
  // An archive without a password decodes whatever password the run holds.
  uint32_t crc;
  EXPECT_TRUE(UnpackWith(plain, 0, 0, "anything", &crc) == data);
}

TEST_F(Passwords, EntriesStartTheSameKeyStream) {
  const std::vector<uint8_t> data = TextBytes(30000, 4);
  // If the key stream ran on from one entry to the next, the second result would differ from the
  // first.
  EXPECT_TRUE(PackWith(data, "pw") == PackWith(data, "pw"));
  EXPECT_FALSE(PackWith(data, "pw") == PackWith(data, "px"));
}

TEST_F(Passwords, SplitArchivesAndEmptyPasswordsAreNotEnciphered) {
  const std::vector<uint8_t> data = TextBytes(50000, 5);
  const std::vector<uint8_t> plain = Pack(data, 3);
  // A key stream left from an earlier entry never touches one packed
  // without a password.
  uint8_t key[CIPHER_KEY_SIZE];
  MakeCipherKey("earlier", key);
  CipherInit(&Cipher, key, CIPHER_KEY_SIZE);
  EXPECT_TRUE(PackWith(data, "") == plain);

  // With volumes every block goes to the volume writer, in the clear.
  static std::vector<uint8_t>* volume;
  std::vector<uint8_t> written;
  volume = &written;
  Hooks.WriteVolumeBlock = [](uint16_t len) -> int {
    volume->insert(volume->end(), Io.OutputBuffer, Io.OutputBuffer + len);
    return 0;
  };
  // Set up by hand because Pack expects the sink to hold PackedSize bytes, while here the blocks
  // go to the hook and the sink must stay empty.
  MemSource src{data.data(), data.size(), 0, 0};
  MemSink direct{{}, 0};
  Io.Input = AsFile(&src);
  Io.Output = AsFile(&direct);
  Job.PasswordOn = 1;
  snprintf(Job.Password, sizeof Job.Password, "secret");
  Job.MultiVolume = 1;
  Job.Level = 3;
  ResetCounters();
  PackEntryData();
  EXPECT_TRUE(direct.Bytes.empty());
  EXPECT_TRUE(written == plain);
  EXPECT_EQ(Io.BytesWritten, plain.size());
}
