#include "service/port_token.h"

#include <fmt/format.h>

namespace service {

namespace {

constexpr std::string_view kDevicePrefixes[] = {"\\\\.\\", "\\\\?\\"};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "COM" and a number without a leading zero, in any case: the names Windows
// gives serial ports.
bool IsComName(std::string_view name) {
  if (name.size() < 4 || Upper(name[0]) != 'C' || Upper(name[1]) != 'O' || Upper(name[2]) != 'M')
    return false;
  const std::string_view number = name.substr(3);
  if (number.front() == '0')
    return false;
  for (char c : number)
    if (!IsDigit(c))
      return false;
  return true;
}

std::string Upper(std::string_view name) {
  std::string upper;
  for (char c : name)
    upper += Upper(c);
  return upper;
}

// A prefix-free code: each escape is '_' and two digits, and '_' itself is
// escaped, so different names never give the same text.
std::string Escaped(std::string_view name) {
  std::string safe;
  for (char c : name) {
    if (IsLetter(c) || IsDigit(c))
      safe += Upper(c);
    else
      safe += fmt::format("_{:02X}", static_cast<unsigned char>(c));
  }
  return safe;
}

}  // namespace

std::optional<std::string> PortToken(std::string_view port) {
  if (IsComName(port))
    return Upper(port);
  for (std::string_view prefix : kDevicePrefixes) {
    if (!port.starts_with(prefix) || port.size() == prefix.size())
      continue;
    const std::string_view name = port.substr(prefix.size());
    return IsComName(name) ? Upper(name) : Escaped(name);
  }
  return std::nullopt;
}

std::string ServiceName(std::string_view token) {
  return fmt::format("quorl-{}", token);
}

}  // namespace service
