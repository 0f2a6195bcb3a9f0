/*
 * Computes SHA-256 digests with nettle and renders them as lowercase hex. Sha256Stream keeps the
 * nettle context behind a pointer and turns it into hex on Hex, which also resets it. Sha256Hex
 * feeds it one piece, and Sha256HexOfFile feeds it each piece that a file read delivers.
 */
#include "platform/digest.h"

#include <nettle/sha2.h>

namespace vexilo::platform {

struct Sha256Stream::Context {
  sha256_ctx sha;
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  sha256_init(&context_->sha);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(std::string_view piece) {
  sha256_update(&context_->sha, piece.size(), reinterpret_cast<const std::uint8_t*>(piece.data()));
}

std::string Sha256Stream::Hex() {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  // nettle's digest call also starts the context afresh.
  sha256_digest(&context_->sha, SHA256_DIGEST_SIZE, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * SHA256_DIGEST_SIZE);
  // Each byte gives two digits, high nibble first: 0x3c becomes "3c".
  for (const std::uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256Stream stream;
  stream.Update(bytes);
  return stream.Hex();
}

ReadStatus Sha256HexOfFile(std::string_view pathText, std::string& digest, FileStatus* opened) {
  digest.clear();
  Sha256Stream stream;
  const ReadStatus status = ReadFileInPieces(
      pathText, [&stream](std::string_view piece) { stream.Update(piece); }, opened);
  // A failed or partial read leaves digest cleared.
  if (status == ReadStatus::Ok) digest = stream.Hex();
  return status;
}

}  // namespace vexilo::platform
