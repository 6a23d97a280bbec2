// Host-side file helpers every test folder needs: shell quoting and whole-file
// reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace support {

// `s` quoted for sh, whatever it holds.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The whole file; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s = ReadText(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Text that compresses, and bytes that do not.
inline std::vector<uint8_t> TextBytes(size_t n, uint32_t seed = 7) {
  static const char* const words[] = {"archive ", "volume ", "entry ", "header ", "window ",
                                      "block ",   "tree ",   "code ",  "\r\n",    "data "};
  std::vector<uint8_t> b;
  while (b.size() < n) {
    seed = seed * 1103515245u + 12345u;
    const char* w = words[(seed >> 16) % 10];
    b.insert(b.end(), w, w + strlen(w));
  }
  b.resize(n);
  return b;
}
inline std::vector<uint8_t> NoiseBytes(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> b(n);
  for (size_t k = 0; k < n; k++) {
    seed = seed * 1103515245u + 12345u;
    b[k] = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

}  // namespace support
