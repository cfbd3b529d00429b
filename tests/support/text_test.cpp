/*
 * Pins down the exact text that the support library gives for bytes, durations, times and quoted
 * strings, mostly through tables of input and wanted result. The time tests share a fixture that
 * changes the TZ variable of the whole process, so each sets its zone before it formats anything.
 * One fixed instant serves most of them, which leaves the zone as the main difference between the
 * expected readings.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "tests/common/env.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(Hex, EncodesLowerCaseWithoutSeparators) {
  EXPECT_EQ(support::HexEncode(support::Bytes{0x01, 0x40, 0x0C}), "01400c");
  EXPECT_EQ(support::HexEncode(support::Bytes{}), "");
  EXPECT_EQ(support::HexEncode(support::Bytes{0x00, 0xFF, 0xAB}), "00ffab");
}

// The text " 1" and "-1" have an even length, so only a check of each character can refuse them; a
// number parser such as strtol would accept both.
TEST(Hex, DecodesEitherCaseAndRejectsBadText) {
  struct Case {
    std::string text;
    std::optional<support::Bytes> want;
  } cases[] = {
      {"0a40", support::Bytes{0x0A, 0x40}},
      {"0A40", support::Bytes{0x0A, 0x40}},
      {"fF", support::Bytes{0xFF}},
      {"", support::Bytes{}},
      {"014", std::nullopt},
      {"01g0", std::nullopt},
      {"0x", std::nullopt},
      {" 1", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::HexDecode(c.text), c.want) << c.text;
}

// Below a second one unit carries the fraction, as in 1.5ms; from a second on, minutes and hours
// are split off and the lower units stay even when zero, as in 1h0m0s. The smallest int64 value
// has no positive counterpart, so its sign cannot be dropped by plain negation.
TEST(DurationText, MatchesThePrintedForms) {
  struct Case {
    nanoseconds d;
    std::string want;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1us, "1\u00b5s"},
      {1500ns, "1.5\u00b5s"},
      {1ms, "1ms"},
      {5ms, "5ms"},
      {100ms, "100ms"},
      {1500us, "1.5ms"},
      {nanoseconds(999'999'999), "999.999999ms"},
      {1s, "1s"},
      {1001ms, "1.001s"},
      {4401ms, "4.401s"},
      {nanoseconds(1'000'000'001), "1.000000001s"},
      {60s, "1m0s"},
      {61500ms, "1m1.5s"},
      {3600s, "1h0m0s"},
      {2h + 3min + 4500ms, "2h3m4.5s"},
      {-1ns, "-1ns"},
      {-5ms, "-5ms"},
      {-90s, "-1m30s"},
      {nanoseconds(std::numeric_limits<std::int64_t>::max()), "2562047h47m16.854775807s"},
      {nanoseconds(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::DurationText(c.d), c.want) << c.d.count();
}

// Sets the process time zone for one test and puts the old one back.
class ZoneTest : public ::testing::Test {
 protected:
  void SetZone(const char* tz) {
    fixtures::SetEnv("TZ", tz);
    // The reload must follow the change of TZ, or times would still be shown in the zone read
    // before.
    fixtures::ReloadTimeZone();
  }
  void TearDown() override {
    if (saved_) {
      fixtures::SetEnv("TZ", saved_->c_str());
    } else {
      fixtures::UnsetEnv("TZ");
    }
    fixtures::ReloadTimeZone();
  }

 private:
  // Read while the fixture is built, before a test can change TZ, and copied because getenv's
  // pointer may not outlive a change of the environment. Unset is kept apart from empty: TearDown
  // then removes the variable instead of setting it.
  std::optional<std::string> saved_ =
      std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

// 2017-12-14 08:05:09 UTC.
const auto kInstant = std::chrono::system_clock::time_point(std::chrono::seconds(1513238709));

// TZ counts its offset westwards, so CST-8 comes out as +08:00 and NST3:30 as -03:30. A fraction
// loses its trailing zeros, and a zero fraction its point too.
TEST_F(ZoneTest, Rfc3339InLocalTimeWithOffsets) {
  struct Case {
    const char* tz;
    std::chrono::system_clock::duration extra;
    bool fraction;
    std::string want;
  } cases[] = {
      {"CST-8", {}, false, "2017-12-14T16:05:09+08:00"},
      {"CST-8", 123400us, true, "2017-12-14T16:05:09.1234+08:00"},
      {"CST-8", 123400us, false, "2017-12-14T16:05:09+08:00"},
      {"CST-8", {}, true, "2017-12-14T16:05:09+08:00"},
      {"CST-8", 1ns, true, "2017-12-14T16:05:09.000000001+08:00"},
      {"UTC0", {}, false, "2017-12-14T08:05:09Z"},
      {"IST-5:30", {}, false, "2017-12-14T13:35:09+05:30"},
      {"EST5", 500ms, true, "2017-12-14T03:05:09.5-05:00"},
      {"NST3:30", {}, false, "2017-12-14T04:35:09-03:30"},
  };
  for (const Case& c : cases) {
    SetZone(c.tz);
    EXPECT_EQ(support::Rfc3339(kInstant + c.extra, c.fraction), c.want) << c.tz;
  }
}

TEST_F(ZoneTest, Rfc3339BeforeTheEpochRoundsDown) {
  SetZone("UTC0");
  // Half a second before the epoch lies in second -1 with 0.5 s to add. Cutting towards zero would
  // give second 0 and print 1970.
  const auto halfBefore = std::chrono::system_clock::time_point(-500ms);
  EXPECT_EQ(support::Rfc3339(halfBefore, true), "1969-12-31T23:59:59.5Z");
  EXPECT_EQ(support::Rfc3339(halfBefore, false), "1969-12-31T23:59:59Z");
}

// Windows' C library refuses times before 1970; the zone must still show.
TEST_F(ZoneTest, Rfc3339BeforeTheEpochKeepsTheZone) {
  const auto halfBefore = std::chrono::system_clock::time_point(-500ms);
  SetZone("CST-8");
  EXPECT_EQ(support::Rfc3339(halfBefore, true), "1970-01-01T07:59:59.5+08:00");
  SetZone("EST5");
  EXPECT_EQ(support::Rfc3339(halfBefore, false), "1969-12-31T18:59:59-05:00");
  EXPECT_EQ(support::Rfc3339(std::chrono::system_clock::time_point(-365 * 24h + 5h), false),
            "1969-01-01T00:00:00-05:00");
}

// The stamp has no fraction, and 999 ms are cut off rather than rounded up to :10.
TEST_F(ZoneTest, LogStampIsLocalDateAndTime) {
  SetZone("CST-8");
  EXPECT_EQ(support::LogStamp(kInstant + 999ms), "2017/12/14 16:05:09");
  SetZone("EST5");
  EXPECT_EQ(support::LogStamp(kInstant), "2017/12/14 03:05:09");
}

// Printable UTF-8 stays as it is. Bytes that are not valid UTF-8 are escaped singly: a cut-off
// character, the overlong c0 80, a surrogate, a value beyond U+10FFFF. The pair c2 85 is valid but
// a control character, so it appears by code point.
TEST(Quote, EscapesLikePrintfQ) {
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
