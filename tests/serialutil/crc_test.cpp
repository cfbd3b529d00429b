/*
 * Pins the CRC-16 that closes Modbus frames, from the bare checksum up to whole frames. Known
 * values fix the bit-by-bit function, which then serves as the reference for the table version on
 * random input. SetCrc16 writes the checksum into the last two bytes of a frame and HasValidCrc16
 * checks it there, so closed frames from one test reappear as the valid frames of the other.
 */
#include "serialutil/crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/bytes.h"

namespace {

using support::Bytes;

struct ChecksumCase {
  std::string what;
  Bytes dat;
  std::uint16_t crc;
};

TEST(Crc16RtuA001, ComputesModbusChecksum) {
  const ChecksumCase cases[] = {
      {"check value over the digits 1 to 9", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
      {"empty input is the preset", {}, 0xFFFF},
      {"poll frame body 01 40 00 00", {0x01, 0x40, 0x00, 0x00}, 0x0C00},
      {"poll frame body 02 47 00 00", {0x02, 0x47, 0x00, 0x00}, 0x89B1},
      {"read request 01 03 00 00 00 01", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x0A84},
  };
  for (const ChecksumCase& c : cases) {
    EXPECT_EQ(serialutil::Crc16_rtu_A001(c.dat), c.crc) << c.what;
  }
}

// The table is the bit-by-bit rule worked out ahead: on any bytes of any
// length (every length a reply can have, and past it) the two agree.
TEST(Crc16ByTable, AgreesWithTheBitByBitCrcOnRandomInput) {
  // The fixed seed gives the same inputs on every run with the same standard library, so a failure
  // can be repeated. The 301 lengths times 20 rounds make 6020 inputs, the empty sequence among
  // them.
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t length = 0; length <= 300; ++length) {
    for (int round = 0; round < 20; ++round) {
      Bytes dat(length);
      for (std::uint8_t& b : dat)
        b = static_cast<std::uint8_t>(byte(random));
      ASSERT_EQ(serialutil::Crc16ByTable(dat), serialutil::Crc16_rtu_A001(dat))
          << ::testing::PrintToString(dat);
    }
  }
  EXPECT_EQ(serialutil::Crc16ByTable(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x4B37);
}

struct FrameCase {
  Bytes built;
  Bytes closed;
};

// The last two bytes of built are placeholders, the rest is the body. For 01 40 00 00 the checksum
// is 0x0C00, stored as 00 then 0C. A frame of two bytes has an empty body and so gets the preset,
// FF FF.
TEST(SetCrc16, WritesChecksumOfBodyLowByteFirst) {
  const FrameCase cases[] = {
      {{0x00, 0x00}, {0xFF, 0xFF}},
      {{0x01, 0x40, 0x00, 0x00, 0x00, 0x00}, {0x01, 0x40, 0x00, 0x00, 0x00, 0x0C}},
      {{0x02, 0x47, 0x00, 0x00, 0x00, 0x00}, {0x02, 0x47, 0x00, 0x00, 0xB1, 0x89}},
      {{0x01, 0x80, 0x00, 0x00}, {0x01, 0x80, 0x01, 0x80}},
      {{0x02, 0x80, 0x00, 0x00}, {0x02, 0x80, 0x01, 0x70}},
      {{0x05, 0x80, 0x00, 0x00}, {0x05, 0x80, 0x03, 0x40}},
      {{0x04, 0x80, 0x00, 0x00}, {0x04, 0x80, 0x02, 0xD0}},
      // Whatever the placeholders held is overwritten, never covered.
      {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0xAA, 0x55},
       {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}},
  };
  for (const FrameCase& c : cases) {
    Bytes frame = c.built;
    serialutil::SetCrc16(frame);
    EXPECT_EQ(frame, c.closed) << ::testing::PrintToString(c.built);

    // Closing again changes nothing, because the checksum just written is not part of the body it
    // is computed from.
    serialutil::SetCrc16(frame);
    EXPECT_EQ(frame, c.closed) << "second close of " << ::testing::PrintToString(c.built);
  }
}

// The frames closed above check; with one bit changed anywhere they do not.
TEST(HasValidCrc16, AcceptsAClosedFrameOnlyAsClosed) {
  const Bytes closed[] = {
      {0xFF, 0xFF},
      {0x01, 0x40, 0x00, 0x00, 0x00, 0x0C},
      {0x02, 0x47, 0x00, 0x00, 0xB1, 0x89},
      {0x05, 0x80, 0x03, 0x40},
      {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A},
  };
  for (const Bytes& frame : closed) {
    const std::string name = ::testing::PrintToString(frame);
    EXPECT_TRUE(serialutil::HasValidCrc16(frame)) << name;
    for (std::size_t bit = 0; bit < 8 * frame.size(); ++bit) {
      Bytes changed = frame;
      // Bit 10, for example, is bit 2 of byte 1, mask 0x04, so the flips reach the body and both
      // checksum bytes.
      changed[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
      EXPECT_FALSE(serialutil::HasValidCrc16(changed)) << name << " bit " << bit;
    }
  }
  EXPECT_FALSE(serialutil::HasValidCrc16(Bytes{}));
  EXPECT_FALSE(serialutil::HasValidCrc16(Bytes{0xFF}));
}

// Without room for both checksum bytes nothing is written, not even the one that would fit.
TEST(SetCrc16, LeavesSequencesShorterThanTwoBytesUnchanged) {
  Bytes empty;
  serialutil::SetCrc16(empty);
  EXPECT_TRUE(empty.empty());

  Bytes one{0x5A};
  serialutil::SetCrc16(one);
  EXPECT_EQ(one, Bytes{0x5A});
}

}  // namespace
