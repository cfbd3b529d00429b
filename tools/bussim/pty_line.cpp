#include "tools/bussim/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "support/errno_text.h"

namespace bussim {

std::unique_ptr<PtyLine> PtyLine::Create(support::Error& err) {
  termios raw{};
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  int master = -1;
  int slave = -1;
  char name[256] = {};
  // Raw from the start: a cooked slave would echo the simulator's bytes back
  // to it before the peer has set its own mode.
  if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
    err = support::Error(std::string("openpty: ") + support::ErrnoText(errno));
    return nullptr;
  }
  ::close(slave);
  if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0 ||
      ::fcntl(master, F_SETFD, FD_CLOEXEC) != 0) {
    err = support::Error(std::string("pseudo-terminal setup: ") + support::ErrnoText(errno));
    ::close(master);
    return nullptr;
  }
  return std::unique_ptr<PtyLine>(new PtyLine(master, name));
}

PtyLine::~PtyLine() {
  if (master_ >= 0)
    ::close(master_);
}

bool PtyLine::PeerAttached() const {
  pollfd p{master_, 0, 0};
  return ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
}

PtyLine::ReadResult PtyLine::Read(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::read(master_, buffer.data(), buffer.size());
    if (n > 0)
      return ReadResult{static_cast<std::size_t>(n), false};
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN)
      return ReadResult{0, false};
    // EIO (or an end of file) once the last opener of the slave has gone.
    return ReadResult{0, true};
  }
}

PtyLine::Written PtyLine::WriteByte(std::uint8_t byte) {
  // Bytes written while nobody has the port open would wait in the slave's
  // queue and reach the next opener as stale input.
  if (!PeerAttached())
    return Written::kNobody;
  for (;;) {
    const ssize_t n = ::write(master_, &byte, 1);
    if (n == 1)
      return Written::kTaken;
    if (n < 0 && errno == EINTR)
      continue;
    return n < 0 && errno == EAGAIN ? Written::kFull : Written::kNobody;
  }
}

}  // namespace bussim
