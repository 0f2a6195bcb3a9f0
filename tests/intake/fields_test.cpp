#include "intake/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo {
namespace {

std::string Spaces(std::size_t n) { return std::string(n, ' '); }
// `text` and `n` spaces after it (appended: GCC 12 at -O3 warns wrongly about
// a literal joined to a temporary string).
std::string Padded(std::string text, std::size_t n) { return text.append(n, ' '); }

TEST(CsvField, FieldsBetweenCommas) {
  struct Case {
    const char* line;
    int n;
    std::string want;
  };
  const Case cases[] = {
      {"apple,pear,plum", 0, "apple"},
      {"apple,pear,plum", 1, "pear"},
      {"apple,pear,plum", 2, ""},  // the last field without a comma reads as empty
      {"apple,pear,plum,", 2, "plum"},
      {"apple,pear,plum,", 3, ""},
      {"apple,,plum,", 1, ""},
      {"apple,  pear ,plum,", 1, "  pear "},  // blanks kept
      {"", 0, ""},
      {"", 5, ""},
      {"apple,pear,", -1, ""},
      {"a,b", 7, ""},
      {"say \"x,y\",z,", 1, "y\""},  // no quoting: every comma separates
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvField(c.line, c.n), c.want) << c.line << " n=" << c.n;
  }
}

TEST(SplitFields, CutsAtEveryCommaUpToTheLimit) {
  struct Case {
    const char* line;
    int maxFields;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"apple,pear,plum", 9, {"apple", "pear", "plum"}},  // the last field needs no comma
      {"apple,pear,", 9, {"apple", "pear"}},              // an empty rest is no field
      {"apple,,plum", 9, {"apple", "", "plum"}},
      {",", 9, {""}},
      {"no comma", 9, {"no comma"}},
      {"", 9, {}},
      {" a , b ", 9, {" a ", " b "}},  // blanks kept
      {"a,b,c,d", 2, {"a", "b"}},      // fields beyond the limit are not read
      {"a,b", 0, {}},
      {"say \"x,y\",z", 9, {"say \"x", "y\"", "z"}},  // no quoting
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitFields(c.line, c.maxFields), c.want) << c.line << " max " << c.maxFields;
  }
}

TEST(FixedWidthTexts, TrimPadAndCut) {
  EXPECT_EQ(Trimmed(" \t\v\f\r\n x y \r\n"), "x y");
  EXPECT_EQ(Trimmed(" \t "), "");

  struct Case {
    std::string (*convert)(std::string_view, int);
    const char* name;
    std::string text;
    int width;
    std::string want;
  };
  const Case cases[] = {
      {FixedText, "FixedText", "  Milk 2%  ", 12, Padded("Milk 2%", 5)},
      {FixedText, "FixedText", "  Milk 2%  ", 4, "Milk"},
      {FixedText, "FixedText", "   ", 6, Spaces(6)},
      {FixedText, "FixedText", "ab", 40, Padded("ab", 30)},  // at most 30 spaces are added
      {FixedText, "FixedText", "ab", 0, ""},
      {DescriptionText, "DescriptionText", "Salt~ Pepper~ Oil", 24, Padded("Salt, Pepper, Oil", 7)},
      {DescriptionText, "DescriptionText", "Salt~ Pepper", 24, Padded("Salt, Pepper", 12)},
      {DescriptionText, "DescriptionText", "~Salt~Pepper", 24, Padded("~Salt~Pepper", 12)},
      {DescriptionText, "DescriptionText", "", 24, Spaces(24)},
      {DescriptionText, "DescriptionText", " ~a", 5,
       ",a   "},  // the tilde is not the first character
      {KeyText, "KeyText", "   7", 5, Padded("7", 4)},
      {KeyText, "KeyText", "42", 5, "42   "},
      {KeyText, "KeyText", "1234567", 5, "12345"},
      {KeyText, "KeyText", "", 5, ""},
      {KeyText, "KeyText", "    ", 5, ""},
      {KeyText, "KeyText", " ITEM-9", 20, Padded("ITEM-9", 10)},  // short keys stay shorter than 20
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.convert(c.text, c.width), c.want)
        << c.name << "(\"" << c.text << "\", " << c.width << ")";
  }
}

TEST(ScaledInt, DecimalsGiveTheUnit) {
  struct Case {
    const char* text;
    std::int32_t want;
  };
  const Case cases[] = {
      {"12.34", 1234},
      {"12.3", 123},
      {"12.340", 12340},
      {"12", 12},
      {"  7.99  ", 799},
      {"0.29", 29},
      {"1.005", 1005},
      {"12.3456", 12},  // four decimals are not scaled
      {".5", 0},        // a leading point counts as no decimals
      {"1e3", 1000},
      {"1.5e1", 15000},  // three characters after the point: thousandths
      {"", 0},
      {"abc", 0},
      {"   ", 0},
      // Read in double precision, nudged away from zero.
      {"-1.25", -125},
      {"-1.00", -100},
      {"1234567.89", 123456789},
      {"-0.29", -29},
      {"9999999.99", 999999999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledInt(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(ScaledInt, ReadsOnlyWhatTheDecimalGrammarAccepts) {
  struct Case {
    const char* text;
    std::int32_t want;
  };
  const Case cases[] = {
      {"0x1A", 0},  // no hex numbers: only the "0" is read
      {"inf", 0},
      {"-INF", 0},
      {"nan", 0},
      {"infinity", 0},
      {"1e", 1},  // an exponent without digits is not part of the number
      {"2e+", 2},
      {"+4", 4},
      {"12abc", 12},
      {"-", 0},
      {".", 0},
      {"+.", 0},
      // The decimals are the characters after the point, whatever they are:
      // "3.5x" has two, so 3.5 is scaled by 100.
      {"3.5x", 350},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledInt(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(ScaledInt, OutOfRangeKeepsTheLowBits) {
  struct Case {
    const char* text;
    std::int32_t want;
  };
  const Case cases[] = {
      {"99999999999", 1215752191},  // 99999999999 mod 2^32
      {"4294967296", 0},
      {"2147483648", INT32_MIN},
      {"-2147483649", INT32_MAX},
      {"21474836.48", INT32_MIN},  // 2147483648 after scaling
      {"1e400", 0},                // beyond double: not finite
      {"-1e400", 0},
      {"1e-400", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledInt(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(ScaledShort, IntegersAndScaledValues) {
  struct Case {
    const char* text;
    std::uint16_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"12", 12},
      {" 12 ", 12},
      {"12.5", 125},
      {"1e3", 1},       // no point: the integer reading stops at the letter
      {"70000", 4464},  // low 16 bits
      {"3.14159", 3},
      {"-1", 0xFFFF},
      {"+7", 7},
      {"x12", 0},
      {"655.36", 0},  // 65536 after scaling
      {"-1.25", static_cast<std::uint16_t>(-125)},
      {"123456789012345678901234567890", 2770},  // low 16 bits of the whole number
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledShort(c.text), c.want) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace vexilo
