#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/follow/follow_source.h"
#include "report/follow/followed_file.h"

namespace report {

// Whether `name` stands for several files, a `*` or `?` in it
// (`C:\ProgramData\quorl\quorl-COM3-*.log`), rather than for one.
bool IsNamePattern(std::string_view name);

// Follows the files that `pattern` matches as one log, as a service's day
// files are: those there at the start in the order of their names (for day
// files, their dates), then the last as it grows (through rotations, as
// FollowFile does), going on to the next name once a file of a later name is
// there and all written to the one before has been read. A file that comes
// with an earlier name than the one followed is not read.
//
// `list` finds the files (FilesMatching, of followed_file.h); a test puts a
// writer's moves between the read that found a file's end and the look for
// the next file.
using FileLister =
    std::function<std::vector<std::string>(const std::string& pattern, support::Error* error)>;
std::unique_ptr<FollowSource> FollowPattern(std::string pattern, StopRequest& stop,
                                            FileFollowTimes times = {},
                                            FileLister list = FilesMatching);

// What the files that `pattern` matches hold now, in bytes: what a follower
// has to catch up with.
std::uint64_t PatternSize(const std::string& pattern);

}  // namespace report
