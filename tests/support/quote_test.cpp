/*
 * Checks that quoting keeps printable UTF-8, escapes quotes, backslashes and control characters,
 * and writes invalid bytes one by one in hex.
 */
#include "support/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Quote, EscapesLikePrintfQ) {
  // An overlong form, a surrogate and a code point above U+10FFFF count as invalid, as does a
  // sequence cut short.
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"串口名", "\"串口名\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"\xff", R"("\xff")"},
      {"a\xe4\xb8", R"("a\xe4\xb8")"},
      {"\xc0\x80", R"("\xc0\x80")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\xc2\x85", R"("\u0085")"},
      {"0", R"("0")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::Quote(c.text), c.want) << c.text;
}

}  // namespace
