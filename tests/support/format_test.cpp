/*
 * Pins the text made from a format string and typed operands, and from operands joined without
 * one. A missing operand, a lone percent sign at the end or a verb that does not fit leaves a
 * marker in the text.
 */
#include "support/format.h"

#include <gtest/gtest.h>

namespace {

using support::Error;
using support::Sprintf;

TEST(Sprintf, VerbsAndEdgeCases) {
  EXPECT_EQ(Sprintf("CheckCom:%s:%s=%s\n", "COM1", "01800180", "014f4b"),
            "CheckCom:COM1:01800180=014f4b\n");
  EXPECT_EQ(Sprintf("Rf:W:%d<%s\n", 3, "0a0b0c"), "Rf:W:3<0a0b0c\n");
  EXPECT_EQ(Sprintf("SpRecvTimeout:%d", std::int64_t{1513238400123}),
            "SpRecvTimeout:1513238400123");
  // The second operand is the largest unsigned 32-bit value; read as signed it would print as -1.
  EXPECT_EQ(Sprintf("%d %d", -7, std::uint32_t{4294967295u}), "-7 4294967295");
  EXPECT_EQ(Sprintf("CheckCom:OK:%v", "&{COM3 9600 5ms}"), "CheckCom:OK:&{COM3 9600 5ms}");
  EXPECT_EQ(Sprintf("invalid value %q for flag -%s: %v", "x\"y", "baud", Error("bad")),
            "invalid value \"x\\\"y\" for flag -baud: bad");
  EXPECT_EQ(Sprintf("100%%"), "100%");
  EXPECT_EQ(Sprintf("%s and %s", "one"), "one and %!s(MISSING)");
  EXPECT_EQ(Sprintf("tail %"), "tail %!(NOVERB)");
  EXPECT_EQ(Sprintf("%x", 5), "%!x(5)");
}

TEST(JoinOperands, OneSpaceBetweenEachTwo) {
  EXPECT_EQ(support::JoinOperands({"Rc:Cmd:", "170140"}), "Rc:Cmd: 170140");
  EXPECT_EQ(support::JoinOperands({"FixRead:SendOk:", 6, "01400000000c"}),
            "FixRead:SendOk: 6 01400000000c");
  EXPECT_EQ(support::JoinOperands({"Rf:E:", Error("read failed")}), "Rf:E: read failed");
  // An error with an empty message still counts as an operand, so the space before it stays.
  EXPECT_EQ(support::JoinOperands({"Rf:E:", Error("")}), "Rf:E: ");
  EXPECT_EQ(support::JoinOperands({"串口多主机并发冲突"}), "串口多主机并发冲突");
  EXPECT_EQ(support::JoinOperands({}), "");
}

}  // namespace
