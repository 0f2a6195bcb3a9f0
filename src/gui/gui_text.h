// Texts between the core and Qt. The core's texts are single-byte characters
// of the Windows Western code page (1252): the window shows each byte as that
// code page draws it, so a file's bytes appear as they would on the store's
// machine and no byte is ever lost to a failed decoding.
#pragma once

#include <QColor>
#include <QString>
#include <string_view>

#include "app/sort_list_ctrl.h"

namespace vexilo::gui {

// The Unicode character that code page 1252 draws for a byte. The five bytes
// the code page leaves undefined map to the C1 control of the same value.
char16_t Cp1252Char(unsigned char byte);

QString ToQString(std::string_view text);

// A file name (or a path or search text made of them) as Linux shows it: as
// UTF-8 where the bytes are valid UTF-8, else each byte as its Latin-1
// character, so that no name is shown as mojibake and none loses a byte.
QString FileNameToQString(std::string_view name);

// Drops the mnemonic marks of a caption ("&Accept" -> "Accept"; "&&" stays
// one "&").
QString WithoutMnemonic(const QString& caption);

inline QColor ToQColor(Colour c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}
inline Colour FromQColor(const QColor& c) {
  return Rgb(static_cast<unsigned>(c.red()), static_cast<unsigned>(c.green()),
             static_cast<unsigned>(c.blue()));
}

}  // namespace vexilo::gui
