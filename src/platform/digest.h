// Content digests: SHA-256 from the nettle library, so that a file
// can be recognised again by what it holds, whatever its name or time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_status.h"
#include "platform/guarded_read.h"

namespace vexilo::platform {

// SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// SHA-256 of bytes that come in pieces: of a file read for another purpose
// too, so that its digest costs no second read.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(std::string_view piece);
  // The digest of every piece given, as Sha256Hex gives it; the stream then
  // starts afresh.
  std::string Hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// SHA-256 of a maintenance file, read as ReadWholeFile reads it but never
// held whole. `digest` is empty unless the result is Ok; `opened`, when
// given, then holds the size and time of the very file digested.
ReadStatus Sha256HexOfFile(std::string_view pathText, std::string& digest,
                           FileStatus* opened = nullptr);

}  // namespace vexilo::platform
