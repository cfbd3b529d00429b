/*
 * Holds back the first three bytes to choose an encoding, then streams. UTF-8 passes through
 * unchanged, while UTF-16LE bytes are paired into units, joined into code points and gathered in
 * utf8_, which goes out once per feed. A byte or a high surrogate cut off by the end of one feed
 * waits in a member for the next. Finish must come last, since it settles a very short input and
 * flushes what still waits.
 */
#include "report/read/text_decoder.h"

#include <algorithm>

namespace report {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(std::uint32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(std::uint32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

void TextDecoder::Feed(std::string_view bytes) {
  if (encoding_ == Encoding::kUnknown) {
    // The number of bytes still missing from the three; if fewer arrive, the encoding stays open
    // until a later Feed or Finish.
    const std::size_t wanted = kUtf8Mark.size() - head_.size();
    head_.append(bytes.substr(0, wanted));
    bytes.remove_prefix(std::min(wanted, bytes.size()));
    if (head_.size() < kUtf8Mark.size())
      return;
    Decide();
  }
  if (encoding_ == Encoding::kUtf16Le)
    FeedUtf16(bytes);
  else
    out_.Feed(bytes);
}

void TextDecoder::Finish() {
  if (encoding_ == Encoding::kUnknown)
    Decide();
  if (encoding_ == Encoding::kUtf16Le) {
    // Half a unit and an unpaired high surrogate left at the end become one U+FFFD together.
    if (highSurrogate_ != 0 || oddByte_ >= 0) {
      utf8_.clear();
      PutCodePoint(kReplacement);
      out_.Feed(utf8_);
    }
    highSurrogate_ = 0;
    oddByte_ = -1;
  }
  out_.Finish();
}

// Called with the first three bytes, or fewer at the end of a short stream.
void TextDecoder::Decide() {
  std::string_view head = head_;
  if (head.starts_with(kUtf8Mark)) {
    encoding_ = Encoding::kUtf8;
    head.remove_prefix(kUtf8Mark.size());
  } else if (head.starts_with(kUtf16LeMark)) {
    encoding_ = Encoding::kUtf16Le;
    head.remove_prefix(kUtf16LeMark.size());
  } else {
    encoding_ = Encoding::kUtf8;
  }
  // A copy, because head views head_, which is cleared next. For UTF-16LE it holds at most one
  // byte, half a unit, which FeedUtf16 keeps in oddByte_.
  const std::string rest(head);
  head_.clear();
  if (encoding_ == Encoding::kUtf16Le)
    FeedUtf16(rest);
  else
    out_.Feed(rest);
}

void TextDecoder::FeedUtf16(std::string_view bytes) {
  utf8_.clear();
  std::size_t i = 0;
  if (oddByte_ >= 0 && !bytes.empty()) {
    PutUnit(static_cast<std::uint16_t>(oddByte_ | static_cast<unsigned char>(bytes[0]) << 8));
    oddByte_ = -1;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2)
    PutUnit(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8));
  if (i < bytes.size())
    oddByte_ = static_cast<unsigned char>(bytes[i]);
  out_.Feed(utf8_);
}

void TextDecoder::PutUnit(std::uint16_t unit) {
  if (highSurrogate_ != 0) {
    const std::uint32_t high = highSurrogate_;
    highSurrogate_ = 0;
    if (IsLowSurrogate(unit)) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      PutCodePoint(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00U));
      return;
    }
    // The waiting surrogate found no partner. The current unit is still handled below, as it may
    // be a character or begin a new pair.
    PutCodePoint(kReplacement);
  }
  if (IsHighSurrogate(unit))
    highSurrogate_ = unit;
  else if (IsLowSurrogate(unit))
    PutCodePoint(kReplacement);
  else
    PutCodePoint(unit);
}

void TextDecoder::PutCodePoint(std::uint32_t cp) {
  const auto put = [this](std::uint32_t byte) { utf8_.push_back(static_cast<char>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | cp >> 6);
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC.
    put(0xE0 | cp >> 12);
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | cp >> 18);
    put(0x80 | (cp >> 12 & 0x3F));
    put(0x80 | (cp >> 6 & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

}  // namespace report
