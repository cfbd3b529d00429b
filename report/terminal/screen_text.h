#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text laid out as a terminal lays it out: in columns, not bytes. East Asian
// wide and fullwidth characters take two columns, combining marks none.
// Whatever these give is valid UTF-8 without control characters: an invalid
// or cut sequence and a control character are written as '?', one column.
namespace report {

// How many columns a character takes: 0, 1 or 2.
int CharacterColumns(char32_t code);

// How many columns `text` takes.
std::size_t TextColumns(std::string_view text);

// `text` within `columns`: when it is longer, its longest start that fits with
// a '~' after it, which shows that it was cut. A wide character is never
// split: one that would stand half outside is left out.
std::string FitColumns(std::string_view text, std::size_t columns);

// The same, keeping the end of `text` (the name of a file in a long path)
// with the '~' before it.
std::string FitColumnsKeepingEnd(std::string_view text, std::size_t columns);

// Fitted to `columns`, then filled up with spaces to exactly `columns`, after
// the text or before it.
std::string PadColumns(std::string_view text, std::size_t columns);
std::string PadColumnsLeft(std::string_view text, std::size_t columns);

// `text` over lines of at most `columns`, broken between words (a word longer
// than a line between characters); the lines after the first begin with
// `indent` spaces.
std::vector<std::string> WrapColumns(std::string_view text, std::size_t columns,
                                     std::size_t indent = 0);

}  // namespace report
