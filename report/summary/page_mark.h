#pragma once

#include <string_view>

namespace report {

// A kind of mark on the page's timeline: the class it is drawn with, its
// colour, and what the legend calls it (nothing: not in the legend).
struct PageMark {
  std::string_view cls;
  std::string_view colour;
  std::string_view legend;
};

}  // namespace report
