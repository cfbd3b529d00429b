#include "report/terminal/screen_text.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "support/utf8.h"

namespace report {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// East Asian wide (W) and fullwidth (F) characters, Unicode 15; the planes of
// CJK ideographs are wide whole, as Unicode sets them.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x2E99},
    {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x2FFB},   {0x3000, 0x3029},
    {0x302E, 0x303E},   {0x3041, 0x3096},   {0x309B, 0x30FF},   {0x3105, 0x312F},
    {0x3131, 0x318E},   {0x3190, 0x31E3},   {0x31F0, 0x321E},   {0x3220, 0xA48C},
    {0xA490, 0xA4C6},   {0xA960, 0xA97C},   {0xAC00, 0xD7A3},   {0xF900, 0xFA6D},
    {0xFA70, 0xFAD9},   {0xFE10, 0xFE19},   {0xFE30, 0xFE52},   {0xFE54, 0xFE66},
    {0xFE68, 0xFE6B},   {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE3},
    {0x16FF0, 0x16FF1}, {0x17000, 0x187F7}, {0x18800, 0x18CD5}, {0x18D00, 0x18D08},
    {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B122},
    {0x1B150, 0x1B152}, {0x1B164, 0x1B167}, {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
    {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4},
    {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D},
    {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DD, 0x1F6DF}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA74}, {0x1FA78, 0x1FA7C},
    {0x1FA80, 0x1FA86}, {0x1FA90, 0x1FAAC}, {0x1FAB0, 0x1FABA}, {0x1FAC0, 0x1FAC5},
    {0x1FAD0, 0x1FAD9}, {0x1FAE0, 0x1FAE7}, {0x1FAF0, 0x1FAF6}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks that Latin, Greek and Cyrillic names are written with when
// decomposed, the Hangul vowels and finals that join a syllable, the CJK
// tone and kana voicing marks, joiners and variation selectors: drawn on the
// character before.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

// Bidirectional embeddings and isolates would reorder the rest of the line.
constexpr Range kReordering[] = {{0x202A, 0x202E}, {0x2066, 0x2069}};

bool InRanges(std::span<const Range> ranges, char32_t code) {
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), code,
                                      [](char32_t c, const Range& r) { return c < r.first; });
  return after != ranges.begin() && code <= std::prev(after)->last;
}

constexpr std::string_view kStandIn = "?";
constexpr std::string_view kCutMark = "~";

// A character as it goes on the screen: its own bytes, or the stand-in.
struct ShownChar {
  std::string_view bytes;
  std::size_t columns = 0;
};

bool IsControl(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0) || InRanges(kReordering, code);
}

// The first character of `text` (not empty) as shown; an invalid sequence
// takes one byte.
ShownChar ShowFirst(std::string_view text, std::size_t* taken) {
  char32_t code = 0;
  const std::size_t length = support::DecodeUtf8(text, code);
  *taken = std::max<std::size_t>(length, 1);
  if (length == 0 || IsControl(code))
    return {kStandIn, 1};
  return {text.substr(0, length), static_cast<std::size_t>(CharacterColumns(code))};
}

// Calls `visit(shown)` for each character of `text` until it returns false.
template <typename Visit>
void ForEachShown(std::string_view text, Visit visit) {
  while (!text.empty()) {
    std::size_t taken = 0;
    const ShownChar shown = ShowFirst(text, &taken);
    if (!visit(shown))
      return;
    text.remove_prefix(taken);
  }
}

// The characters of `text`, as shown, up to `columns`.
std::string TakeColumns(std::string_view text, std::size_t columns, std::size_t* used) {
  std::string out;
  *used = 0;
  ForEachShown(text, [&](const ShownChar& c) {
    if (*used + c.columns > columns)
      return false;
    out += c.bytes;
    *used += c.columns;
    return true;
  });
  return out;
}

std::vector<ShownChar> ShownChars(std::string_view text) {
  std::vector<ShownChar> chars;
  ForEachShown(text, [&](const ShownChar& c) {
    chars.push_back(c);
    return true;
  });
  return chars;
}

}  // namespace

int CharacterColumns(char32_t code) {
  if (code < 0x300)
    return 1;
  if (InRanges(kZeroWidth, code))
    return 0;
  return InRanges(kWide, code) ? 2 : 1;
}

std::size_t TextColumns(std::string_view text) {
  std::size_t columns = 0;
  ForEachShown(text, [&](const ShownChar& c) {
    columns += c.columns;
    return true;
  });
  return columns;
}

std::string FitColumns(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  if (TextColumns(text) <= columns)
    return TakeColumns(text, columns, &used);
  if (columns == 0)
    return {};
  return TakeColumns(text, columns - kCutMark.size(), &used) + std::string(kCutMark);
}

std::string FitColumnsKeepingEnd(std::string_view text, std::size_t columns) {
  if (TextColumns(text) <= columns)
    return FitColumns(text, columns);
  if (columns == 0)
    return {};
  const std::vector<ShownChar> chars = ShownChars(text);
  std::size_t used = kCutMark.size();
  auto first = chars.end();
  while (first != chars.begin() && used + std::prev(first)->columns <= columns)
    used += (--first)->columns;
  std::string out(kCutMark);
  for (auto c = first; c != chars.end(); ++c)
    out += c->bytes;
  return out;
}

std::string PadColumns(std::string_view text, std::size_t columns) {
  std::string out = FitColumns(text, columns);
  out.append(columns - TextColumns(out), ' ');
  return out;
}

std::string PadColumnsLeft(std::string_view text, std::size_t columns) {
  const std::string fitted = FitColumns(text, columns);
  return std::string(columns - TextColumns(fitted), ' ') + fitted;
}

std::vector<std::string> WrapColumns(std::string_view text, std::size_t columns,
                                     std::size_t indent) {
  std::vector<std::string> lines;
  // An indent that leaves no room is dropped.
  const std::string margin(indent < columns ? indent : 0, ' ');
  std::string line;
  std::size_t used = 0;
  bool lineEmpty = true;  // nothing but the margin on it yet
  const auto nextLine = [&] {
    lines.push_back(std::move(line));
    line = margin;
    used = margin.size();
    lineEmpty = true;
  };
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text.remove_prefix(space == text.npos ? text.size() : space + 1);
    if (word.empty())
      continue;
    // A word goes to the next line when it fits there whole.
    const std::size_t width = TextColumns(word);
    if (!lineEmpty && used + 1 + width > columns && margin.size() + width <= columns)
      nextLine();
    if (!lineEmpty) {
      line += ' ';
      ++used;
    }
    // A word longer than a line goes on over the next ones.
    for (const ShownChar& c : ShownChars(word)) {
      if (used + c.columns > columns) {
        if (lineEmpty)
          continue;  // too wide for any line of this screen
        nextLine();
        if (used + c.columns > columns)
          continue;
      }
      line += c.bytes;
      used += c.columns;
      lineEmpty = false;
    }
  }
  if (!lineEmpty || lines.empty())
    lines.push_back(std::move(line));
  return lines;
}

}  // namespace report
