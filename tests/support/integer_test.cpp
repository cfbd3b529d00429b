/*
 * Runs a table of texts through the integer parser, each with its own bounds, and checks the value
 * or the error message.
 */
#include "support/integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// The lowest value is one further from zero than the highest, so 9223372036854775808 is accepted
// only with a minus sign.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(ParseInteger, ReadsSignsAndBasesAndRefusesTheRest) {
  // A leading 0x means base 16 and a leading 0 base 8: 010 is 8, while 08 is a parse error.
  struct Case {
    std::string text;
    // Both bounds are inclusive: with 1 to 247, 247 passes while 0 and 248 are out of range.
    std::int64_t min, max;
    std::int64_t value;  // when `err` is empty
    std::string err;
  } cases[] = {
      {"42", kMin, kMax, 42, ""},
      {"+42", kMin, kMax, 42, ""},
      {"-42", kMin, kMax, -42, ""},
      {"0x1F", kMin, kMax, 31, ""},
      {"0X1f", kMin, kMax, 31, ""},
      {"-0x10", kMin, kMax, -16, ""},
      {"010", kMin, kMax, 8, ""},
      {"0", kMin, kMax, 0, ""},
      {"-0", 0, 10, 0, ""},
      {"9223372036854775807", kMin, kMax, kMax, ""},
      {"-9223372036854775808", kMin, kMax, kMin, ""},
      {"08", kMin, kMax, 0, "parse error"},
      {"", kMin, kMax, 0, "parse error"},
      {"-", kMin, kMax, 0, "parse error"},
      {"0x", kMin, kMax, 0, "parse error"},
      {"--5", kMin, kMax, 0, "parse error"},
      {"0x-5", kMin, kMax, 0, "parse error"},
      {" 5", kMin, kMax, 0, "parse error"},
      {"5 ", kMin, kMax, 0, "parse error"},
      {"9223372036854775808", kMin, kMax, 0, "value out of range"},
      {"-9223372036854775809", kMin, kMax, 0, "value out of range"},
      {"0x7fffffffffffffffff", kMin, kMax, 0, "value out of range"},
      {"248", 1, 247, 0, "value out of range"},
      {"0", 1, 247, 0, "value out of range"},
      {"247", 1, 247, 247, ""},
  };
  for (const Case& c : cases) {
    const support::IntegerValue got = support::ParseInteger(c.text, c.min, c.max);
    EXPECT_EQ(got.err.Message(), c.err) << '"' << c.text << '"';
    // The zero in a failing row is only a filler; the value returned beside an error is not
    // checked.
    if (c.err.empty()) {
      EXPECT_EQ(got.value, c.value) << '"' << c.text << '"';
    }
  }
}

}  // namespace
