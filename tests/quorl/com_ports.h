#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "quorl/checkcom.h"
#include "serialutil/config.h"
#include "tests/common/pty_device.h"
#include "tests/common/pty_pair.h"

namespace fixtures {

// A path no device has: the facility reports it as a port that does not exist.
inline constexpr const char* kMissingPortPath = "/dev/quorl-test-no-such-port";

// The machine's COM names for a test: each name given a pseudo-terminal opens
// it through the real facility; every other name is a port that does not exist.
class ComPorts {
 public:
  // A pseudo-terminal behind `com` whose device answers each 4-byte probe by `answer`.
  PtyDevice& AddDevice(const std::string& com, PtyDevice::Answer answer) {
    PtyPair& pty = AddPort(com);
    devices_.push_back(std::make_unique<PtyDevice>(pty.MasterFd(), 4, std::move(answer)));
    return *devices_.back();
  }

  PtyPair& AddPort(const std::string& com) {
    ptys_.push_back(std::make_unique<PtyPair>());
    paths_[com] = ptys_.back()->SlavePath();
    return *ptys_.back();
  }

  // `com` opens the device at `path`, which the test keeps.
  void AddAlias(const std::string& com, const std::string& path) { paths_[com] = path; }

  const std::string& PathOf(const std::string& com) { return paths_.at(com); }

  // The opener to hand to CheckCom; it notes every name asked for.
  quorl::PortOpener Opener() {
    return [this](const serialport::PortConfig& config) {
      opened_.push_back(config.name);
      serialport::PortConfig real = config;
      const auto path = paths_.find(config.name);
      real.name = path == paths_.end() ? kMissingPortPath : path->second;
      return serialport::openPortStream(real);
    };
  }

  const std::vector<std::string>& Opened() const { return opened_; }

 private:
  // Ports first: devices are destroyed (their threads stopped) before them.
  std::vector<std::unique_ptr<PtyPair>> ptys_;
  std::vector<std::unique_ptr<PtyDevice>> devices_;
  std::map<std::string, std::string> paths_;
  std::vector<std::string> opened_;
};

// A device that answers only the addresses in `replies`, each with its bytes.
inline PtyDevice::Answer AnswerByAddress(std::map<std::uint8_t, support::Bytes> replies) {
  return [replies = std::move(replies)](const support::Bytes& probe) {
    const auto reply = replies.find(probe[0]);
    return reply == replies.end() ? support::Bytes{} : reply->second;
  };
}

// Timeout texts carry the wall-clock time; tests compare them as "T".
inline std::vector<std::string> WithoutTimes(const std::vector<std::string>& lines) {
  static const std::regex kTime("(SpRecvTimeout|SpTimeout):[0-9]{13}");
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines)
    out.push_back(std::regex_replace(line, kTime, "$1:T"));
  return out;
}

}  // namespace fixtures
