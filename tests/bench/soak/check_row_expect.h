#pragma once

#include <string>

#include <gtest/gtest.h>

#include "bench/soak/check_row.h"

namespace soak_test {

// A row that should pass says `seen` among its figures; one that should fail
// says it in its first fault.
inline void ExpectRow(const soak::CheckRow& row, bool passes, const std::string& seen) {
  if (passes) {
    EXPECT_TRUE(row.Passed()) << row.faults.front();
    EXPECT_NE(row.figures.find(seen), std::string::npos) << row.figures;
    return;
  }
  ASSERT_FALSE(row.Passed()) << row.figures;
  EXPECT_NE(row.faults.front().find(seen), std::string::npos) << row.faults.front();
}

}  // namespace soak_test
