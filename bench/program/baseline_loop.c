/* The least that does quorl's listening job, as a yardstick for the program:
 * raw line settings at 9600 baud, then for ever one read pass after another.
 * A pass ends when 32 bytes have come or 5 ms have passed since it began (an
 * exact deadline, waited for in ppoll), and a pass that brought anything gives
 * one line on standard error in quorl's own form, in one write:
 *
 *   2017/12/14 16:05:09 Rf:W:6<014300000001
 *
 * The date and time are formatted only when the second changes.
 *
 *   baseline_loop <port path>
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kPassBytes = 32 };
static const long kPassNanos = 5000000L;

/* The time from `now` to `deadline`, or zero when it has passed. */
static struct timespec Left(struct timespec deadline, struct timespec now) {
  struct timespec left = {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_nsec += 1000000000L;
    --left.tv_sec;
  }
  if (left.tv_sec < 0)
    left.tv_sec = left.tv_nsec = 0;
  return left;
}

/* One pass: the count of bytes read into buf, or -1 on an error. */
static ssize_t ReadPass(int fd, unsigned char* buf) {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += kPassNanos;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  ssize_t count = 0;
  while (count < kPassBytes) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const struct timespec left = Left(deadline, now);
    if (left.tv_sec == 0 && left.tv_nsec == 0)
      break;
    struct pollfd p = {fd, POLLIN, 0};
    const int ready = ppoll(&p, 1, &left, NULL);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0)
      return -1;
    if (ready == 0)
      break;
    const ssize_t n = read(fd, buf + count, (size_t)(kPassBytes - count));
    if (n <= 0)
      return -1; /* ready but nothing: the device is gone */
    count += n;
  }
  return count;
}

/* "YYYY/MM/DD HH:MM:SS " for the current second, formatted when it changes;
 * its length. */
static size_t Stamp(char* stamp) {
  static time_t formatted = -1;
  static size_t length;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != formatted) {
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    length = strftime(stamp, 32, "%Y/%m/%d %H:%M:%S ", &local);
    formatted = now.tv_sec;
  }
  return length;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <port path>\n", argv[0]);
    return 2;
  }
  int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  struct termios tio;
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
  fputs("ready\n", stderr);

  static const char kHex[] = "0123456789abcdef";
  unsigned char buf[kPassBytes];
  char stamp[32];
  char line[32 + 16 + 2 * kPassBytes + 1];
  for (;;) {
    const ssize_t n = ReadPass(fd, buf);
    if (n < 0) {
      perror("read");
      return 1;
    }
    if (n == 0)
      continue;
    const size_t stampLength = Stamp(stamp);
    memcpy(line, stamp, stampLength);
    size_t len = stampLength;
    memcpy(line + len, "Rf:W:", 5);
    len += 5;
    if (n >= 10)
      line[len++] = (char)('0' + n / 10);
    line[len++] = (char)('0' + n % 10);
    line[len++] = '<';
    for (ssize_t i = 0; i < n; ++i) {
      line[len++] = kHex[buf[i] >> 4];
      line[len++] = kHex[buf[i] & 15];
    }
    line[len++] = '\n';
    if (write(2, line, len) != (ssize_t)len)
      return 1;
  }
}
