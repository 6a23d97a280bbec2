// Engine benchmark: packs and unpacks whole files in memory through the
// engine (no archive walk), through zlib and through libdeflate at the level
// of equal search settings, in interleaved repetitions; every repetition of
// every contender is checked byte for byte, and the medians and the per-run
// speed ratios are printed.
//
//   engine_bench [--reps N] [--levels 0,3,7] [--stream-out DIR] [--rss] [FILE ...]
//
// Without files it benches the shared corpus (built on first use by
// ../shared/corpus/make_corpus.sh into the build tree).
#include <sys/wait.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

// A read cursor over bytes the caller owns. The engine sees only a DosFile pointer, which MemRead
// casts back, so this struct works only while Hooks.ReadStream is MemRead. Pos never passes Size,
// because MemRead clamps each read.
struct MemSource {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

// The writing counterpart: Cap is the room in the caller's buffer, and Size counts the bytes
// written so far, which the pack and unpack wrappers return as the length of the result.
struct MemSink {
  uint8_t* Data;
  size_t Cap;
  size_t Size;
};

// Gives a short count near the end and 0 once the data is used up. With Size 10 and Pos 8, a
// request for 4 bytes returns 2 and the next one returns 0.
int32_t MemRead(DosFile* f, void* buf, uint32_t count) {
  MemSource* s = reinterpret_cast<MemSource*>(f);
  size_t n = std::min<size_t>(count, s->Size - s->Pos);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n) std::memcpy(buf, s->Data + s->Pos, n);
  s->Pos += n;
  return static_cast<int32_t>(n);
}

// All or nothing: a block that does not fit is refused with -1 and leaves Size as it was, so the
// buffer is never overrun.
int32_t MemWrite(DosFile* f, const void* buf, uint32_t count) {
  MemSink* s = reinterpret_cast<MemSink*>(f);
  if (s->Size + count > s->Cap) return -1;
  std::memcpy(s->Data + s->Size, buf, count);
  s->Size += count;
  return static_cast<int32_t>(count);
}

// Streaming from and to real files, for the memory measurement.
int32_t FileRead(DosFile* f, void* buf, uint32_t count) {
  return static_cast<int32_t>(fread(buf, 1, count, reinterpret_cast<FILE*>(f)));
}
int32_t FileWrite(DosFile* f, const void* buf, uint32_t count) {
  return static_cast<int32_t>(fwrite(buf, 1, count, reinterpret_cast<FILE*>(f)));
}

// The steady clock does not jump when the system time is set; only differences between two calls
// mean anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes a copy, so sorting leaves the caller's run order intact. An even count averages the middle
// pair: 1, 2, 4, 9 gives 3. The vector must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The size of `out` is the room the engine may fill; the vector is not resized, and the return
// value tells how much of it is stream. Hooks, Io and Job are globals, and Io is left pointing at
// locals of this call, so whoever runs the engine next has to set them again.
size_t PelPack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int level) {
  MemSource src{in.data(), in.size(), 0};
  MemSink dst{out.data(), out.size(), 0};
  Hooks.ReadStream = MemRead;
  Hooks.WriteStream = MemWrite;
  Io.Input = reinterpret_cast<DosFile*>(&src);
  Io.Output = reinterpret_cast<DosFile*>(&dst);
  // A fresh job keeps fields set by an earlier unpack, such as the header size, out of this run.
  Job = EntryJob{};
  Job.Level = static_cast<uint8_t>(level);
  ResetCounters();
  PackEntryData();
  return dst.Size;
}

size_t PelUnpack(const uint8_t* stream, size_t len, std::vector<uint8_t>& out, uint32_t* crc) {
  MemSource src{stream, len, 0};
  MemSink dst{out.data(), out.size(), 0};
  Hooks.ReadStream = MemRead;
  Hooks.WriteStream = MemWrite;
  Io.Input = reinterpret_cast<DosFile*>(&src);
  Io.Output = reinterpret_cast<DosFile*>(&dst);
  Job = EntryJob{};
  // This is the room in the output buffer, not the stream length; the source ends by itself after
  // `len` bytes.
  Job.Header._SizeCom = static_cast<uint32_t>(out.size());
  ResetCounters();
  UnpackEntry();
  *crc = Io.FileCrc;
  return dst.Size;
}

// `n` goes in as the buffer size and comes back as the stream length. A failure returns 0, which
// later surfaces as a failed round trip and a printed size ratio of 0.
size_t ZlibPack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int level) {
  uLongf n = out.size();
  if (compress2(out.data(), &n, in.data(), in.size(), level) != Z_OK) return 0;
  return n;
}

size_t ZlibUnpack(const uint8_t* stream, size_t len, std::vector<uint8_t>& out) {
  uLongf n = out.size();
  if (uncompress(out.data(), &n, stream, len) != Z_OK) return 0;
  return n;
}

size_t DeflatePack(libdeflate_compressor* c, const std::vector<uint8_t>& in,
                   std::vector<uint8_t>& out) {
  return libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
}

size_t DeflateUnpack(libdeflate_decompressor* d, const uint8_t* stream, size_t len,
                     std::vector<uint8_t>& out) {
  // The buffer is larger than the data, so the real length has to be asked for; without this
  // pointer libdeflate accepts only output that fills the buffer exactly.
  size_t n = 0;
  if (libdeflate_zlib_decompress(d, stream, len, out.data(), out.size(), &n) != LIBDEFLATE_SUCCESS)
    return 0;
  return n;
}

// The length is compared first, so memcmp runs only over bytes that both buffers hold.
bool Same(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t n) {
  return n == a.size() && std::memcmp(a.data(), b.data(), n) == 0;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& data) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  data.clear();
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return true;
}

std::string BaseName(const std::string& p) {
  size_t k = p.find_last_of('/');
  return k == std::string::npos ? p : p.substr(k + 1);
}

// Packs one file streaming from disk into a temporary stream file and
// unpacks that again, in this process. 0 on success.
int StreamBoth(const std::string& path, int level) {
  // The child branch of main returns before main's own allocation, so the engine memory has to be
  // obtained here. The return codes 1 to 3 become the exit status of the child.
  if (EngineAllocDefault() != 0) return 1;
  // The temporary stream lies beside the input, so that directory must be writable.
  std::string packed = path + ".benchstream";
  FILE* in = fopen(path.c_str(), "rb");
  FILE* out = fopen(packed.c_str(), "wb");
  if (!in || !out) return 2;
  Hooks.ReadStream = FileRead;
  Hooks.WriteStream = FileWrite;
  Io.Input = reinterpret_cast<DosFile*>(in);
  Io.Output = reinterpret_cast<DosFile*>(out);
  Job = EntryJob{};
  Job.Level = static_cast<uint8_t>(level);
  ResetCounters();
  PackEntryData();
  fclose(in);
  // Closing flushes the last buffered bytes; the stream is reopened for reading next and would
  // otherwise lack its tail.
  fclose(out);
  in = fopen(packed.c_str(), "rb");
  // Only memory is measured here, so the unpacked bytes are dropped and not compared.
  out = fopen("/dev/null", "wb");
  if (!in || !out) return 3;
  Io.Input = reinterpret_cast<DosFile*>(in);
  Io.Output = reinterpret_cast<DosFile*>(out);
  Job = EntryJob{};
  Job.Header._SizeCom = 0xFFFFFFFFu;
  ResetCounters();
  UnpackEntry();
  fclose(in);
  fclose(out);
  remove(packed.c_str());
  // The peak resident set of this image (the kernel resets it at exec).
  long hwm = -1;
  // A line such as "VmHWM:  5120 kB" yields 5120, since atol skips the blanks and stops at the
  // unit. If the line is not found, -1 is printed.
  if (FILE* st = fopen("/proc/self/status", "r")) {
    char line[256];
    while (fgets(line, sizeof line, st))
      if (strncmp(line, "VmHWM:", 6) == 0) hwm = atol(line + 6);
    fclose(st);
  }
  printf("  %-12s level %d: %ld KB\n", BaseName(path).c_str(), level, hwm);
  return 0;
}

// Runs StreamBoth in a fresh process, which prints its own peak.
int StreamingPeakRss(const std::string& path, int level) {
  // The child writes to the same output, so text still buffered here would otherwise appear after
  // the child's line.
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::string lv = std::to_string(level);
    // A new image keeps the parent's file buffers out of the peak. The four arguments must match
    // the argc == 4 test at the top of main.
    execl("/proc/self/exe", "engine_bench", "--stream-child", path.c_str(), lv.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit leaves the stdio buffers and exit handlers copied from
    // the parent alone.
    _exit(4);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  std::vector<int> levels = {0, 3, 7};
  std::string streamOut;
  bool rss = false;
  std::vector<std::string> files;
  if (argc == 4 && std::string(argv[1]) == "--stream-child") return StreamBoth(argv[2], atoi(argv[3]));
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--reps" && i + 1 < argc) {
      // At least one run, because Median needs a value; text that is no number reads as 0 and
      // becomes 1.
      reps = std::max(1, atoi(argv[++i]));
    } else if (a == "--levels" && i + 1 < argc) {
      levels.clear();
      // atoi stops at the comma, and the inner loop then skips to it and past it. An empty item
      // counts as level 0, so "3,,7" gives 3, 0, 7.
      for (const char* p = argv[++i]; *p;) {
        levels.push_back(atoi(p));
        while (*p && *p != ',') p++;
        if (*p == ',') p++;
      }
    } else if (a == "--stream-out" && i + 1 < argc) {
      streamOut = argv[++i];
    } else if (a == "--rss") {
      rss = true;
    } else if (a == "-h" || a == "--help") {
      printf("usage: engine_bench [--reps N] [--levels 0,3,7] [--stream-out DIR] [--rss] [FILE ...]\n");
      return 0;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::string dir = std::string(PEL_BENCH_DIR) + "/corpus";
    // This one file stands for the whole corpus: when it exists, nothing is built.
    std::string probe = dir + "/TEXT.TXT";
    if (FILE* f = fopen(probe.c_str(), "rb")) {
      fclose(f);
    } else {
      std::string cmd = "QUIET=1 bash '" + std::string(PEL_SOURCE_DIR) +
                        "/../shared/corpus/make_corpus.sh' '" + dir + "' TEXT BINARY RANDOM REDUND";
      printf("building the corpus: %s\n", cmd.c_str());
      int rc = system(cmd.c_str());
      if (rc != 0) printf("make_corpus.sh ended with status %d (figures may not compare)\n", rc);
    }
    for (const char* n : {"TEXT.TXT", "BINARY.BIN", "RANDOM.BIN", "REDUND.LOG"})
      files.push_back(dir + "/" + n);
  }
  if (EngineAllocDefault() != 0) {
    printf("Not Enough\n");
    return 1;
  }

  // The zlib level whose search settings (lazy/good/nice/chain) equal each
  // engine level's; libdeflate runs at the same number.
  auto zlibLevel = [](int level) {
    // Indexed by engine level, so level 3 runs against zlib level 5. The mask keeps the index
    // within the table: 8 would pick entry 0.
    static const int map[8] = {1, 2, 3, 5, 6, 7, 8, 9};
    return map[level & 7];
  };
  printf("median of %d interleaved runs; MB = 10^6 bytes; every run of every contender is "
         "checked byte for byte.\n"
         "size p/z, p/d: pel bytes / zlib bytes, / libdeflate bytes (below 1 = pel smaller).\n"
         "speed p/z, p/d: median of the per-run ratios other time / pel time "
         "(above 1 = pel faster).\n"
         "zlib %s and libdeflate %s, both in the zlib format (Adler-32; pel streams carry "
         "CRC-32).\n\n",
         reps, zlibVersion(), LIBDEFLATE_VERSION_STRING);
  printf("%-12s %5s %10s | %10s %7s %7s | %7s %7s %7s %6s %6s | %7s %7s %7s %6s %6s\n", "file",
         "level", "bytes", "pel size", "p/z", "p/d", "pack", "zlib", "defl", "p/z", "p/d", "unpack",
         "zlib", "defl", "p/z", "p/d");
  printf("%-12s %5s %10s | %10s %7s %7s | %7s %7s %7s %6s %6s | %7s %7s %7s %6s %6s\n", "", "",
         "", "", "", "", "MB/s", "MB/s", "MB/s", "", "", "MB/s", "MB/s", "MB/s", "", "");
  // Counts unreadable files and each file and level pair with a bad round trip; it decides the
  // exit status.
  int failures = 0;
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  for (const std::string& path : files) {
    std::vector<uint8_t> data;
    if (!ReadWhole(path, data)) {
      printf("%s: cannot read\n", path.c_str());
      failures++;
      continue;
    }
    // Room for a stream that grows: 800000 bytes of input get 800000 + 100000 + 65536 = 965536.
    std::vector<uint8_t> pel(data.size() + data.size() / 8 + 65536);
    std::vector<uint8_t> zl(compressBound(data.size()) + 1024);
    std::vector<uint8_t> df(compressBound(data.size()) + 1024);
    // The slack lets a result that is too long show up as a wrong length.
    std::vector<uint8_t> back(data.size() + 65536);
    for (int level : levels) {
      int zlevel = zlibLevel(level);
      libdeflate_compressor* deflater = libdeflate_alloc_compressor(zlevel);
      std::vector<double> pp, zp, dp, pu, zu, du;
      size_t pelSize = 0, zSize = 0, dSize = 0;
      int bad = 0;
      for (int r = 0; r < reps; r++) {
        double t0 = Now();
        pelSize = PelPack(data, pel, level);
        double t1 = Now();
        zSize = ZlibPack(data, zl, zlevel);
        double t2 = Now();
        dSize = DeflatePack(deflater, data, df);
        double t3 = Now();
        uint32_t crc = 0;
        size_t n = PelUnpack(pel.data(), pelSize, back, &crc);
        double t4 = Now();
        bad += !Same(data, back, n);
        // Wiped so that the next decoder cannot pass on correct bytes left by this one. The check
        // and the wipe fall between t4 and t5, outside both timings.
        std::memset(back.data(), 0, std::min(back.size(), data.size()));
        double t5 = Now();
        n = ZlibUnpack(zl.data(), zSize, back);
        double t6 = Now();
        bad += !Same(data, back, n);
        std::memset(back.data(), 0, std::min(back.size(), data.size()));
        double t7 = Now();
        n = DeflateUnpack(inflater, df.data(), dSize, back);
        double t8 = Now();
        bad += !Same(data, back, n);
        std::memset(back.data(), 0, std::min(back.size(), data.size()));
        pp.push_back(t1 - t0);
        zp.push_back(t2 - t1);
        dp.push_back(t3 - t2);
        pu.push_back(t4 - t3);
        zu.push_back(t6 - t5);
        du.push_back(t8 - t7);
      }
      libdeflate_free_compressor(deflater);
      if (bad) {
        printf("%s level %d: %d ROUND TRIPS FAILED\n", path.c_str(), level, bad);
        failures++;
      }
      double mb = data.size() / 1e6;
      // Speed ratios of the runs made side by side, so that a load change
      // on the machine between repetitions does not bend them.
      std::vector<double> packZ, packD, unpackZ, unpackD;
      for (int r = 0; r < reps; r++) {
        // Each ratio pairs times from the same repetition: zlib at 0.30 s against 0.10 s gives
        // 3.00. The median of these can differ from the ratio of the two median speeds.
        packZ.push_back(zp[r] / pp[r]);
        packD.push_back(dp[r] / pp[r]);
        unpackZ.push_back(zu[r] / pu[r]);
        unpackD.push_back(du[r] / pu[r]);
      }
      printf("%-12s %2d/%-2d %10zu | %10zu %7.3f %7.3f | %7.1f %7.1f %7.1f %6.2f %6.2f | %7.1f "
             "%7.1f %7.1f %6.2f %6.2f\n",
             BaseName(path).c_str(), level, zlevel, data.size(), pelSize,
             zSize ? double(pelSize) / zSize : 0.0, dSize ? double(pelSize) / dSize : 0.0,
             mb / Median(pp), mb / Median(zp), mb / Median(dp), Median(packZ), Median(packD),
             mb / Median(pu), mb / Median(zu), mb / Median(du), Median(unpackZ),
             Median(unpackD));
      fflush(stdout);
      if (!streamOut.empty()) {
        // The buffer still holds the last repetition's stream, of which only the first pelSize
        // bytes count. Level 3 of TEXT.TXT goes to TEXT.TXT.m3.
        std::string out = streamOut + "/" + BaseName(path) + ".m" + std::to_string(level);
        if (FILE* f = fopen(out.c_str(), "wb")) {
          fwrite(pel.data(), 1, pelSize, f);
          fclose(f);
        }
      }
    }
  }
  libdeflate_free_decompressor(inflater);
  // Runs after all timings, so the child processes do not disturb them; a failure here is printed
  // but does not change the exit status.
  if (rss) {
    printf("\npeak resident set of a process that packs a file from disk to disk and unpacks it again:\n");
    for (const std::string& path : files)
      for (int level : levels)
        if (StreamingPeakRss(path, level)) printf("  %s level %d: failed\n", path.c_str(), level);
  }
  EngineFreeDefault();
  return failures ? 1 : 0;
}
