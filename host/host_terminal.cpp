// Terminal tests, interrupt-aware terminal reads, the password read and the
// terminal's character set.
#include "host_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host_kbint.h"

namespace {

// How long a reader whose read was broken by a signal waits for the
// interrupt thread to offer the interrupt.  Longer than HostIsKbInt's own
// wait: here a signal is known to have come, and giving up too early would
// send the reader back into a read that nothing breaks.
constexpr int kBrokenReadOfferWaitMs = 1000;

// What a read that ended without data means at a terminal.
enum class EndKind { interrupt, end, retry };

EndKind classifyEnd(FILE *stream, int readErrno) {
  bool broken = ferror(stream) && readErrno == EINTR;
  if (HostIsKbIntWait(broken ? kBrokenReadOfferWaitMs : 100)) return EndKind::interrupt;
  if (!broken) return EndKind::end;
  // Some other signal broke the read: clear its mark and read on.
  clearerr(stream);
  return EndKind::retry;
}

// Runs read (true when it got data) until it gets data: 0 then.  A read that
// ends without data answers -1, except at a terminal, where a keyboard
// interrupt answers -2 and a read broken by another signal is made again.
template <typename Read>
int readStream(FILE *stream, Read read) {
  const bool terminal = HostIsatty(fileno(stream)) == 1;
  for (;;) {
    errno = 0;
    if (read()) return 0;
    if (!terminal) return -1;
    switch (classifyEnd(stream, errno)) {
      case EndKind::interrupt:
        return -2;
      case EndKind::end:
        return -1;
      case EndKind::retry:
        break;
    }
  }
}

}  // namespace

int HostIsatty(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) == -1) {
    errno = 9;
    return 0;
  }
  if (isatty(fd)) return 1;
  errno = 22;
  return 0;
}

int HostFgetc(FILE *stream) {
  int c = EOF;
  const int r = readStream(stream, [&] { return (c = fgetc(stream)) != EOF; });
  return r == 0 ? c : r;
}

int HostFgets(char *buf, int size, FILE *stream) {
  if (buf == nullptr || size <= 0) return -1;
  return readStream(stream, [&] { return fgets(buf, size, stream) != nullptr; });
}

int HostSilentGetLine(const char *prompt, char *buf, size_t size) {
  bool terminal = isatty(STDIN_FILENO) == 1;
  struct termios saved;
  bool echoOff = false;
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    echoOff = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  // The prompt comes only once the echo is off: a user who answers it at
  // once never sees the password on the screen.
  fputs(prompt, stdout);
  fflush(stdout);
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &previous);

  if (size > 0) buf[0] = '\0';
  int got = 0;
  if (size > 1) {
    for (;;) {
      errno = 0;
      if (fgets(buf, static_cast<int>(size > 0x7fffffff ? 0x7fffffff : size), stdin) != nullptr) {
        got = 1;
        break;
      }
      if (!(ferror(stdin) && errno == EINTR)) break;
      clearerr(stdin);
    }
  }
  bool lineEnded = false;
  if (got) {
    size_t len = strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') {
      buf[len - 1] = '\0';
      lineEnded = true;
    }
  }
  if (!lineEnded && (got || size <= 1)) {
    // The rest of an over-long line belongs to this answer, not to the next
    // line the program reads: it may be part of a password.
    int c;
    do c = fgetc(stdin);
    while (c != EOF && c != '\n');
  }

  sigaction(SIGINT, &previous, nullptr);
  if (echoOff) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  fputs("\n", stdout);
  fflush(stdout);
  return 0;
}

int HostTerminalIsUtf8() {
  // A locale object of its own: setlocale would change how the whole
  // process classifies characters.
  locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (named == static_cast<locale_t>(0)) {
    return 0;
  }
  const char *codeset = nl_langinfo_l(CODESET, named);
  const int utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  freelocale(named);
  return utf8;
}
