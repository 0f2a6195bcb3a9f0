#include "platform/digest.h"

#include <nettle/sha2.h>

namespace vexilo::platform {

namespace {

std::string HexDigest(sha256_ctx& context) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * SHA256_DIGEST_SIZE);
  for (const std::uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  return HexDigest(context);
}

ReadStatus Sha256HexOfFile(std::string_view pathText, std::string& digest, FileStatus* opened) {
  digest.clear();
  sha256_ctx context;
  sha256_init(&context);
  const ReadStatus status = ReadFileInPieces(pathText, [&context](std::string_view piece) {
    sha256_update(&context, piece.size(), reinterpret_cast<const std::uint8_t*>(piece.data()));
  }, opened);
  if (status == ReadStatus::Ok) digest = HexDigest(context);
  return status;
}

}  // namespace vexilo::platform
