// Field conversions: comma-separated fields to fixed-width texts and scaled
// integers, as the host records, the scale file and the detail list need them.
// Stateless; none reports an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo {

// The text between the n-th and the (n+1)-th comma; empty for a negative n,
// an empty line, or a field not followed by a comma.
std::string CsvField(std::string_view line, int n);
// The fields of a line as the readers split it: at most `maxFields`, each
// the text before the next comma; when no comma is left, the rest of the line
// is the last field unless it is empty. So "a,b" gives a and b, "a,b," gives
// a and b too, and a line without a comma is one field.
std::vector<std::string_view> SplitFields(std::string_view line, int maxFields);
// The same into `fields` (cleared first), for a caller that splits line
// after line and keeps the vector's room.
void SplitFieldsInto(std::string_view line, int maxFields, std::vector<std::string_view>& fields);
// Without leading and trailing white space (space, \t, \n, \v, \f, \r).
std::string Trimmed(std::string_view text);
// The same, as a view into `text`.
std::string_view TrimmedView(std::string_view text);
// Leading white space removed, 30 spaces appended, cut to `width`.
std::string FixedText(std::string_view text, int width);
// Tildes from position 1 on become commas (stopping at a leading tilde),
// then FixedText.
std::string DescriptionText(std::string_view text, int width);
// 10 spaces appended, leading white space removed, cut to `width`.
std::string KeyText(std::string_view text, int width);
// Decimal text to an integer in units of its last decimal place (1 to 3
// decimals scale by 10, 100, 1000). Read in double precision; the 0.05 nudge
// goes away from zero.
std::int32_t ScaledInt(std::string_view text);
// The 16-bit variant: atoi when the text holds no point, else ScaledInt;
// the low 16 bits.
std::uint16_t ScaledShort(std::string_view text);

}  // namespace vexilo
