/*
 * Turns core bytes into Qt text. Core texts go byte by byte through code page 1252, file names go
 * as UTF-8 with a Latin-1 fallback, and captions lose their mnemonic marks.
 */
#include "gui/gui_text.h"

#include <QStringDecoder>
#include <array>

namespace vexilo::gui {
namespace {

// Bytes 0x80..0x9F of code page 1252; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

}  // namespace

char16_t Cp1252Char(unsigned char byte) {
  // Only 0x80..0x9F differ from Latin-1; such a byte indexes the 32-entry table by its offset from
  // 0x80.
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[static_cast<std::size_t>(byte - 0x80)];
  return static_cast<char16_t>(byte);
}

QString ToQString(std::string_view text) {
  // One QChar per byte, so the lengths match and the loop fills every uninitialised slot.
  QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  QChar* d = out.data();
  for (std::size_t i = 0; i < text.size(); ++i)
    d[i] = QChar(Cp1252Char(static_cast<unsigned char>(text[i])));
  return out;
}

QString FileNameToQString(std::string_view name) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
  // Any invalid sequence sets the error, and then the whole name falls back to Latin-1 rather than
  // showing replacement characters.
  if (!utf8.hasError()) return decoded;
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString WithoutMnemonic(const QString& caption) {
  QString plain;
  plain.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // An ampersand skips to the next character, which is kept: "&&" leaves one "&". A trailing "&"
    // has nothing after it and is kept.
    if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
    plain.append(caption[i]);
  }
  return plain;
}

}  // namespace vexilo::gui
