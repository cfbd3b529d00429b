#include "serialutil/config.h"

#include <utility>

#include "support/duration_text.h"

namespace serialutil {

std::chrono::nanoseconds GetModbusFrameDuration(std::int32_t baud) {
  // The baud option reaches here unchecked; a rate of 0 or below must not divide.
  if (baud <= 0)
    return std::chrono::milliseconds(1);
  return std::chrono::milliseconds(44000 / baud + 1);
}

PortConfig GetConfig(std::string com, std::int32_t baud) {
  return PortConfig{std::move(com), baud, GetModbusFrameDuration(baud)};
}

std::string FormatPortConfig(const PortConfig& config) {
  return "&{" + config.name + " " + std::to_string(config.baud) + " " +
         support::DurationText(config.readTimeout) + "}";
}

bool IsPortNotExistErr(const support::Error& err) {
  return err && err.Message() == errPortNotExist;
}

void CloseSerialPort(std::shared_ptr<PortStream>& spconn) {
  // Releasing the variable must never fail, so the result of Close is dropped.
  if (spconn)
    static_cast<void>(spconn->Close());
  spconn.reset();
}

}  // namespace serialutil
