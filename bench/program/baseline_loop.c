/* The least a bus sniffer can do, as a yardstick for the program: raw line
 * settings at 9600 baud, then for ever one poll() of at most 5 ms and one read
 * of up to 32 bytes, and one time-stamped hex line on standard error for each
 * read that brought something.
 *
 *   baseline_loop <port path>
 */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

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
  unsigned char buf[32];
  char line[32 + 2 * sizeof buf + 2];
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5) <= 0)
      continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0)
      continue;
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    size_t len = strftime(line, sizeof line, "%Y/%m/%d %H:%M:%S ", &local);
    for (ssize_t i = 0; i < n; ++i) {
      line[len++] = kHex[buf[i] >> 4];
      line[len++] = kHex[buf[i] & 15];
    }
    line[len++] = '\n';
    if (write(2, line, len) < 0)
      return 1;
  }
}
