// Split archives made by the tests themselves: the entries of one ordinary
// archive laid out as a chain of volumes the way the writer does it. Each
// volume after the first gets its own main header (not commented); an entry
// that crosses a boundary ends the closing volume as a first (2) or middle
// (3) portion and starts the next one again with its header and name; its
// data is the compressed stream cut at the boundary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/archive_builder.h"

namespace volfix {

using fixture::Bytes;

// Extension of volume n: -1 is the archive itself (PEL), then X00 ... X99,
// 100 ... 999.
inline std::string VolumeExtension(int n) {
  char ext[16];
  if (n < 0)
    snprintf(ext, sizeof ext, "PEL");
  else if (n < 100)
    snprintf(ext, sizeof ext, "X%02d", n);
  else
    snprintf(ext, sizeof ext, "%03d", n);
  return ext;
}

struct Portion {
  size_t volume;  // index into the chain (0 = NAME.PEL)
  size_t offset;  // position of its header in that volume
  KLM_Header header;
};

struct Chain {
  std::vector<Bytes> volumes;
  std::vector<std::vector<Portion>> entries;  // the portions of each entry
};

namespace detail {

inline void PutHeader(Bytes& volume, size_t at, const KLM_Header& h) {
  KLM_Header sealed = h;
  SealKlmHeader(&sealed);
  uint8_t b[KLM_SIZE];
  KlmToBytes(sealed, b);
  for (uint32_t k = 0; k < KLM_SIZE; k++) volume[at + k] = b[k];
}

inline Bytes MainHeader(uint8_t commented, uint8_t vol) {
  Bytes b;
  fixture::AppendMain(b, commented, 0, vol);
  return b;
}

}  // namespace detail

// Splits the archive `single` into volumes holding at most `limit` bytes
// after their main header, writing the data in blocks of `block` bytes as
// the packer hands them over: a block that does not fit is cut, its rest goes
// whole into the next volume. Portions before the last carry a CRC that is
// not the whole file's (the writer's is that of the data packed so far).
// The volumes carry the size code `vol`; a limit of the tests' own is what
// the automatic size (code 1) may give, while a fixed code fills every
// volume but the last to that code's limit.
inline Chain SplitArchive(const Bytes& single, uint32_t limit, uint32_t block = 16384,
                          uint8_t vol = 1) {
  Chain chain;
  ARH_Header main;
  ArhFromBytes(single.data(), &main);
  chain.volumes.push_back(detail::MainHeader(main._Commented, vol));
  uint32_t inVolume = 0;
  size_t pos = ARH_SIZE;
  while (pos + KLM_SIZE <= single.size()) {
    KLM_Header h;
    KlmFromBytes(single.data() + pos, &h);
    if (CheckKlmHeader(h) != 0 || pos + h._NextFile > single.size()) break;
    std::string name(reinterpret_cast<const char*>(single.data() + pos + KLM_SIZE), h._NamLen);
    size_t dataAt = pos + KLM_SIZE + h._NamLen;
    size_t dataEnd = pos + h._NextFile;
    pos = dataEnd;

    std::vector<Portion> portions;
    auto startPortion = [&]() {
      Bytes& v = chain.volumes.back();
      portions.push_back({chain.volumes.size() - 1, v.size(), h});
      v.resize(v.size() + KLM_SIZE);
      v.insert(v.end(), name.begin(), name.end());
      inVolume += KLM_SIZE + h._NamLen;
    };
    startPortion();
    for (size_t at = dataAt; at < dataEnd;) {
      uint32_t len = static_cast<uint32_t>(dataEnd - at < block ? dataEnd - at : block);
      uint32_t cut = len;
      if (inVolume + len > limit) {
        cut = limit > inVolume ? limit - inVolume : 0;
        Bytes& v = chain.volumes.back();
        v.insert(v.end(), single.begin() + static_cast<long>(at),
                 single.begin() + static_cast<long>(at + cut));
        Portion& p = portions.back();
        p.header._Flag = portions.size() == 1 ? FLAG_FIRST : FLAG_MIDDLE;
        p.header._NextFile = portions.size() == 1 ? inVolume + cut : MIDDLE_NEXTFILE;
        p.header._FileCRC = ~h._FileCRC;
        detail::PutHeader(v, p.offset, p.header);
        chain.volumes.push_back(detail::MainHeader(0, vol));
        inVolume = 0;
        startPortion();
        at += cut;
        cut = len - cut;
      }
      Bytes& v = chain.volumes.back();
      v.insert(v.end(), single.begin() + static_cast<long>(at),
               single.begin() + static_cast<long>(at + cut));
      inVolume += cut;
      at += cut;
    }
    Portion& p = portions.back();
    if (portions.size() > 1) {
      p.header._Flag = FLAG_LAST;
      p.header._NextFile = inVolume;
    }
    detail::PutHeader(chain.volumes.back(), p.offset, p.header);
    chain.entries.push_back(portions);
  }
  return chain;
}

// Writes the chain as base.PEL, base.X00, ... ("base" is a host path
// without extension).
inline bool WriteChain(const Chain& chain, const std::string& base) {
  for (size_t k = 0; k < chain.volumes.size(); k++)
    if (!fixture::WriteHostFile(base + "." + VolumeExtension(static_cast<int>(k) - 1),
                                chain.volumes[k]))
      return false;
  return true;
}

}  // namespace volfix
