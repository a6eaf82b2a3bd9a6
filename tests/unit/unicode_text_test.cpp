// UTF-8 validity, length in characters and Unicode trimming, as the registry rules use them.
#include "util/unicode_text.h"

#include <gtest/gtest.h>

#include "util/uuid.h"

using namespace mirelva::util;

TEST(UnicodeText, Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  std::vector<Case> cases = {
      {"", true},
      {"Perché già così", true},
      {"\xf0\x9f\x8d\x95", true},  // 4-byte character
      {"\xff", false},
      {"\xc3", false},              // truncated sequence
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong, 3 bytes
      {"\xed\xa0\x80", false},      // surrogate half
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(UnicodeText, LengthCountsCharacters) {
  EXPECT_EQ(utf8_length("AB"), 2u);
  EXPECT_EQ(utf8_length("é"), 1u);
  EXPECT_EQ(utf8_length("ÀÈÌÒÙàèìòùé"), 11u);
  EXPECT_EQ(utf8_length("IT 1234.567"), 11u);
}

TEST(UnicodeText, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"  AB\t", "AB"},         {"\u00a0AB\u3000", "AB"}, {"\u2003A B\u2029\n", "A B"},
      {"A\u00a0B", "A\u00a0B"}, {" \t\r\n\u0085", ""},    {"é", "é"},
      {"\u200bAB", "\u200bAB"},  // a zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

TEST(Uuid, CanonicalVersion4) {
  auto a = uuid_v4(), b = uuid_v4();
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_NE(a, b);
}
