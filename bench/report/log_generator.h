#pragma once

#include <cstdint>
#include <string>

// Writes a log such as quorl writes on a busy bus: polls every two seconds
// with their replies (now and then short or missing), a second master's
// bursts with their conflicts and listening traffic, and bursts of failed
// reads. Deterministic; stops once `bytes` have been written.
bool GenerateLog(const std::string& path, std::uint64_t bytes);

// The log of `megabytes` at `path` for a benchmark named `bench`: generated on
// the first run and reused while its size fits. False (said on standard
// error) when it cannot be written.
bool LogOfSize(const std::string& path, std::uint64_t megabytes, const char* bench);
