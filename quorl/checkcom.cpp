/*
 * Scans the port names COM1 to COM14, opening each through the caller's opener and sending it the
 * probe frames until one is answered rightly. DetectPort carries a single WorkPort through the
 * scan, so its configuration describes the port tried last, whether or not that one was accepted.
 * CheckCom runs the same scan on the process-wide options and stores the outcome in sp_cfg and
 * sp_rw.
 */
#include "quorl/checkcom.h"

#include <array>
#include <cstdint>

#include "quorl/cmdtable.h"
#include "quorl/globals.h"
#include "serialutil/config.h"
#include "serialutil/crc.h"
#include "serialutil/exchange.h"
#include "serialutil/log_vocabulary.h"
#include "support/bytes.h"
#include "support/format.h"
#include "support/hex.h"

namespace quorl {

namespace {

namespace logline = serialutil::logline;

constexpr int kFirstPort = 1;
constexpr int kLastPort = 14;

// Address, 0x80, then room for the CRC; probed in this order.
constexpr std::array<std::array<std::uint8_t, 4>, 4> kProbeTemplates = {{
    {0x01, 0x80, 0x00, 0x00},
    {0x02, 0x80, 0x00, 0x00},
    {0x05, 0x80, 0x00, 0x00},
    {0x04, 0x80, 0x00, 0x00},
}};

std::vector<support::Bytes> MakeProbeFrames() {
  std::vector<support::Bytes> frames;
  for (const auto& probe : kProbeTemplates) {
    support::Bytes frame(probe.begin(), probe.end());
    serialutil::SetCrc16(frame);
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The device's own address, then "OK".
bool IsProbeAnswer(const support::Bytes& probe, const support::Bytes& reply, std::size_t count) {
  // The count is tested first because the buffer is reused: after a short reply it may still hold
  // bytes of an earlier one. The probe to address 5 is accepted on exactly 05 4F 4B.
  return count == reply.size() && reply[0] == probe[0] && reply[1] == 'O' && reply[2] == 'K';
}

// Sends the probes in turn on the open port; true at the first right answer.
bool ProbePort(serialport::PortStream& port, const std::string& name,
               const std::vector<support::Bytes>& probes, support::Bytes& rBuf) {
  for (const support::Bytes& sBub : probes) {
    const serialport::IoResult result = serialutil::SendAndRecv(port, sBub, rBuf, txRecvTimeout);
    if (result.err) {
      serialutil::WriteLine(logline::kDetectProbeError, name, support::HexEncode(sBub), result.err);
      // A failed exchange costs only this probe; the next address is still tried on the same port.
      continue;
    }
    serialutil::WriteLine(logline::kDetectProbeReply, name, support::HexEncode(sBub),
                          support::HexEncode(std::span(rBuf).first(result.count)));
    if (IsProbeAnswer(sBub, rBuf, result.count))
      return true;
  }
  return false;
}

}  // namespace

WorkPort DetectPort(const PortOptions& options, const PortOpener& openPort) {
  WorkPort port{serialutil::GetConfig(options.com, options.baud), nullptr};
  const std::vector<support::Bytes> probes = MakeProbeFrames();
  // Three bytes, for address, 'O' and 'K'; this size is also the count IsProbeAnswer demands.
  support::Bytes rBuf(3);

  for (int ci = kFirstPort; ci <= kLastPort; ++ci) {
    port.config.name = support::Sprintf("COM%d", ci);
    serialport::OpenResult opened = openPort(port.config);
    // Taken over before the error is looked at, so a failed open also lets go of the closed stream
    // of the port before it.
    port.stream = std::move(opened.stream);
    if (opened.err) {
      // A missing port is normal in a scan over fixed names, so only other open errors are logged.
      if (!serialutil::IsPortNotExistErr(opened.err)) {
        serialutil::WriteLine(logline::kDetectOpenError, port.config.name, opened.err);
      }
      continue;
    }
    if (ProbePort(*port.stream, port.config.name, probes, rBuf)) {
      serialutil::WriteLine(logline::kDetectOk, serialutil::FormatPortConfig(port.config));
      return port;
    }
    (void)port.stream->Close();  // the stream stays, closed, until the next open
  }
  // After a fruitless scan the stream has to be empty, not just closed: CheckCom takes any
  // non-null stream for success.
  serialutil::CloseSerialPort(port.stream);
  return port;
}

bool CheckCom() {
  return CheckCom(serialport::openPortStream);
}

bool CheckCom(const PortOpener& openPort) {
  WorkPort found = DetectPort({sp_com, sp_baud}, openPort);
  sp_cfg = std::move(found.config);
  sp_rw = std::move(found.stream);
  return sp_rw != nullptr;
}

}  // namespace quorl
