// HTML escaping of what the page writes.
#include <gtest/gtest.h>

#include "report/output/html_escape.h"

namespace report {
namespace {

TEST(HtmlEscapeTest, EscapesMarkupAndLeavesOtherTextAsItIs) {
  EXPECT_EQ(HtmlEscape(R"(a<b & "c">)"), "a&lt;b &amp; &quot;c&quot;&gt;");
  EXPECT_EQ(HtmlEscape("冲突解除 it's"), "冲突解除 it's");
  EXPECT_EQ(HtmlEscape(""), "");
}

}  // namespace
}  // namespace report
