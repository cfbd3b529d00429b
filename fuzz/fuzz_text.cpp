// Hex text, quoting and the printf-style formatter on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "support/duration_text.h"
#include "support/format.h"
#include "support/hex.h"
#include "support/quote.h"

using fuzzcheck::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Encoding then decoding gives the bytes back; decoding accepts only what
  // encoding (in either case) can produce.
  const support::Bytes bytes(data, data + size);
  const std::string hex = support::HexEncode(bytes);
  Check(hex.size() == 2 * size);
  Check(support::HexDecode(hex) == bytes);
  if (const auto decoded = support::HexDecode(text))
    Check(decoded->size() * 2 == size);

  // A quoted text is one line of printable bytes between double quotes.
  const std::string quoted = support::Quote(text);
  Check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  for (unsigned char c : quoted)
    Check(c >= 0x20 && c != 0x7F);

  // Any format with any values formats without failing.
  std::int64_t n = 0;
  std::memcpy(&n, data, std::min(size, sizeof n));
  (void)support::Sprintf(text, "value", n, support::Error("err"));
  (void)support::DurationText(std::chrono::nanoseconds(n));
  return 0;
}
