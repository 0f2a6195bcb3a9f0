// The least a program can do to take in a record journal: read the file once
// front to back in 1 MiB chunks and check every entry's CRC-32, keeping
// nothing. The pos-host start benchmark runs it next to pos-host as the floor
// to compare with. Exits 1 on a read error or a damaged entry.
//
// Usage: poshost_stream_crc FILE
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kMagic = 8;
constexpr std::size_t kHead = 8;

std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: poshost_stream_crc FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto buffer = std::make_unique<unsigned char[]>(kChunk);
  std::size_t held = 0;
  std::size_t at = kMagic;  // the magic is passed over unchecked
  unsigned long entries = 0;
  bool end = false;
  while (!end) {
    const ssize_t n = ::read(fd, buffer.get() + held, kChunk - held);
    if (n < 0) {
      std::perror(argv[1]);
      return 1;
    }
    end = n == 0;
    held += static_cast<std::size_t>(n);
    while (held - at >= kHead) {
      const std::uint32_t length = U32(buffer.get() + at);
      if (length > kChunk / 2) return 1;
      if (held - at - kHead < length) break;
      const uLong crc =
          ::crc32(::crc32(0L, Z_NULL, 0), buffer.get() + at + kHead, static_cast<uInt>(length));
      if (static_cast<std::uint32_t>(crc) != U32(buffer.get() + at + 4)) return 1;
      at += kHead + length;
      ++entries;
    }
    std::memmove(buffer.get(), buffer.get() + at, held - at);
    held -= at;
    at = 0;
  }
  ::close(fd);
  std::printf("%lu entries\n", entries);
  return held == 0 ? 0 : 1;
}
