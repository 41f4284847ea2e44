// Options and scenario files of the stand-in launcher program.
#include "launcher_scenario.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "peer_stand_in_program.h"

namespace peer {

// Printed after --help and after every refused option; its defaults are those of LauncherOptions.
const char *const kLauncherUsage =
    "usage: tw_launcher_peer [options]\n"
    "  --bind ADDR          numeric address to listen on (127.0.0.1)\n"
    "  --port N             port (0: chosen by the kernel, printed)\n"
    "  --port-file FILE     also write the port to FILE (before it serves)\n"
    "  --reply-line TEXT    connect reply without its newline (Anon=Ready)\n"
    "  --tls anon|cert|none TLS after the connect exchange (anon)\n"
    "  --cert FILE --key FILE  PEM certificate and key for --tls cert\n"
    "  --answer-byte N      answer byte after a request (1; 3 asks for Kerberos)\n"
    "  --success PORT       port answered to a start request (50001; may be empty or 0)\n"
    "  --error TEXT         answer every start request with ERROR  TEXT\n"
    "  --service NAME:STATUS:KIND:PORT  an entry of the listing (repeatable)\n"
    "  --host-id N          answer to resolveHostId (77)\n"
    "  --segment N          write replies in pieces of N bytes\n"
    "  --oversized N        reply with N bytes and no NUL\n"
    "  --size-lies N        listings announce N bytes\n"
    "  --stay               keep the connection after the reply and echo\n"
    "  --silent             read requests and never answer\n"
    "  --silent-at WHERE    fall silent at handshake (the hello unanswered),\n"
    "                       inside-handshake, request (no answer byte), answer\n"
    "                       (no close-notify) or reply (half of it sent); the\n"
    "                       client's close ends the silence\n"
    "  --no-records         keep no record of the connections\n"
    "  --connections N      end after N connections (0: when stopped, the default)\n"
    "  --scenario FILE      read options from FILE, one a line, without \"--\"\n"
    "  Every option but --stay, --silent and --no-records takes a value; numbers\n"
    "  are decimal, or hexadecimal after 0x.  It prints \"port N\" once it listens\n"
    "  and serves until it is stopped (Ctrl-C or SIGTERM, which end a connection\n"
    "  it is serving) or has served N connections, then reports the connections\n"
    "  it served on standard error.\n";

namespace {

// Begins every message this file writes on standard error.
const char kProgram[] = "tw_launcher_peer";
// The options that take no value.
const std::vector<std::string> kFlags = {"--stay", "--silent", "--no-records"};

// text as a whole decimal number within [min, max].
bool wholeIn(const std::string &text, long long min, long long max, long long *out) {
  // Only a digit or a minus may lead, since strtoll would also skip leading blanks and take a "+";
  // " 5" and "+5" are refused, and "0x10" fails below because the parse stops at the "x".
  if (text.empty() || !(isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) {
    return false;
  }
  char *end = nullptr;
  errno = 0;
  const long long n = strtoll(text.c_str(), &end, 10);
  // errno catches a value beyond long long, and *end a trailing rest such as "12a".
  if (*end != '\0' || errno != 0 || n < min || n > max) return false;
  *out = n;
  return true;
}

// "NAME:STATUS:KIND:PORT", each number within what the listing's entry holds.
bool serviceFrom(const std::string &text, LauncherService *s) {
  std::vector<std::string> part;
  size_t from = 0;
  // Splits at every colon, so "web:9:4:80" gives four parts, while a name holding a colon gives
  // five and is refused.
  for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1) {
    part.push_back(text.substr(from, colon - from));
  }
  part.push_back(text.substr(from));
  long long st = 0, kind = 0, port = 0;
  // The ranges are those of the casts to uint8_t and uint16_t made when the entry is built.
  if (part.size() != 4 || part[0].empty() || !wholeIn(part[1], 0, 255, &st) ||
      !wholeIn(part[2], 0, 255, &kind) || !wholeIn(part[3], 0, 65535, &port)) {
    return false;
  }
  s->name = part[0];
  s->status = static_cast<int>(st);
  s->kind = static_cast<int>(kind);
  s->port = static_cast<int>(port);
  return true;
}

// Takes one option (its name with "--"): 1 taken, 0 an option it does not
// know, 2 a value refused after the reason on standard error.
int takeOption(const std::string &opt, const std::string &value, LauncherOptions *o) {
  // Filled by the number lambda and read by whichever branch called it.
  long long n = 0;
  auto number = [&](long long min, long long max) {
    return PeerStandInNumber(kProgram, opt, value, min, max, &n);
  };
  if (opt == "--bind") {
    // Not checked here: the Launcher constructor throws for an address that is not numeric.
    o->bindAddress = value;
  } else if (opt == "--port") {
    if (!number(0, 65535)) return 2;
    o->port = static_cast<int>(n);
  } else if (opt == "--port-file") {
    if (!PeerStandInName(kProgram, opt, value, "file name")) return 2;
    o->portFile = value;
  } else if (opt == "--reply-line") {
    o->replyLine = value;
  } else if (opt == "--tls") {
    if (!PeerStandInChoice(kProgram, opt, value, {"anon", "cert", "none"})) return 2;
    o->tls = value;
  } else if (opt == "--cert") {
    o->certFile = value;
  } else if (opt == "--key") {
    o->keyFile = value;
  } else if (opt == "--answer-byte") {
    if (!number(0, 255)) return 2;
    o->answerByte = static_cast<int>(n);
  } else if (opt == "--success") {
    // Any text, empty included, goes verbatim after "SUCCESS  " in the reply.
    o->success = value;
  } else if (opt == "--error") {
    o->error = value;
  } else if (opt == "--service") {
    LauncherService s;
    if (!serviceFrom(value, &s)) {
      fprintf(stderr,
              "%s: %s takes NAME:STATUS:KIND:PORT (STATUS and KIND from 0 to 255, PORT from 0 "
              "to 65535), not \"%s\"\n",
              kProgram, opt.c_str(), value.c_str());
      return 2;
    }
    o->services.push_back(s);
  } else if (opt == "--host-id") {
    o->hostId = value;
  } else if (opt == "--segment") {
    if (!number(0, INT_MAX)) return 2;
    o->segment = static_cast<size_t>(n);
  } else if (opt == "--oversized") {
    if (!number(0, LONG_MAX)) return 2;
    o->oversized = static_cast<long>(n);
  } else if (opt == "--size-lies") {
    // Zero is a real choice here; only the default -1 leaves the listing's size true.
    if (!number(0, LONG_MAX)) return 2;
    o->sizeLies = static_cast<long>(n);
  } else if (opt == "--stay") {
    o->stay = true;
  } else if (opt == "--silent") {
    o->silent = true;
  } else if (opt == "--silent-at") {
    // The choice check writes the reason, after which every one of its words is known to
    // LauncherSilenceFromWord.
    if (!PeerStandInChoice(kProgram, opt, value,
                           {"handshake", "inside-handshake", "request", "answer", "reply"}) ||
        !LauncherSilenceFromWord(value, &o->silentAt)) {
      return 2;
    }
  } else if (opt == "--no-records") {
    o->noRecords = true;
  } else if (opt == "--connections") {
    if (!number(0, INT_MAX)) return 2;
    o->connections = static_cast<int>(n);
  } else {
    // The caller names the unknown option, so nothing is written here.
    return 0;
  }
  return 1;
}

// The whole file, or false with errno set.
bool readFile(const std::string &name, std::string *text) {
  FILE *f = fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  text->clear();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  const bool ok = !ferror(f);
  // errno is kept across fclose so that the caller's strerror shows why the open or read failed.
  const int why = errno;
  fclose(f);
  errno = why;
  return ok;
}

// The options of a scenario file, one a line without its "--" ("success
// 0"); a line without a value gives the option an empty one (success, or
// a flag), and a line that begins with # is a comment.
int takeScenario(const std::string &file, LauncherOptions *o) {
  std::string text;
  if (!readFile(file, &text)) {
    fprintf(stderr, "%s: cannot read the scenario %s: %s\n", kProgram, file.c_str(),
            strerror(errno));
    return 2;
  }
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // An empty line or one starting with # is skipped but still counted, so the line numbers in
    // messages match the file.
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find(' ');
    const std::string opt = "--" + line.substr(0, blank);
    // Only the first blank separates: "error out of disk" gives --error the value "out of disk".
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    int took = 0;
    // A flag on the command line cannot carry a value, and the same holds here.
    if (std::find(kFlags.begin(), kFlags.end(), opt) != kFlags.end() && !value.empty()) {
      fprintf(stderr, "%s: %s takes no value, not \"%s\"\n", kProgram, opt.c_str(), value.c_str());
      took = 2;
    } else if (opt != "--scenario") {
      took = takeOption(opt, value, o);
    }
    if (took == 0) fprintf(stderr, "%s: unknown option %s\n", kProgram, opt.c_str());
    if (took != 1) {
      // The first refused line ends the whole parse with status 2, after its reason and its place.
      fprintf(stderr, "%s: in line %d of the scenario %s\n", kProgram, number, file.c_str());
      return 2;
    }
  }
  // Never 0: an unknown option inside the file has already been reported above.
  return 1;
}

}  // namespace

int LauncherParseArgs(int argc, char **argv, LauncherOptions *opts) {
  return PeerStandInArgs(
      kProgram, kLauncherUsage, argc, argv,
      [opts](const std::string &opt, const std::string &value) {
        // takeScenario answers 1 or 2, the codes takeOption uses for an option taken or refused.
        return opt == "--scenario" ? takeScenario(value, opts) : takeOption(opt, value, opts);
      },
      kFlags);
}

bool LauncherConfigFromOptions(const LauncherOptions &o, LauncherConfig *c, std::string *error) {
  c->bindAddress = o.bindAddress;
  c->port = static_cast<uint16_t>(o.port);
  // The option holds the line without its newline, and the launcher writes replyLine as it stands.
  c->replyLine = o.replyLine + "\n";
  c->keepRecords = !o.noRecords;
  c->silence = o.silentAt;
  if (o.tls == "none") {
    c->tls.mode = TlsMode::kNone;
  } else if (o.tls == "cert") {
    c->tls.mode = TlsMode::kCertificate;
    // An empty --cert or --key name fails the open, so a missing file and a missing option end
    // alike.
    if (!readFile(o.certFile, &c->tls.certPem) || !readFile(o.keyFile, &c->tls.keyPem)) {
      *error = "--tls cert needs readable --cert and --key files";
      return false;
    }
  }
  // o is captured by copy, so the answer keeps working after the options go out of scope.
  c->answer = [o](const std::string &request) {
    LauncherAnswer a = LauncherDefaultAnswer(request);
    a.answerByte = static_cast<uint8_t>(o.answerByte);
    a.segment = o.segment;
    a.stayAfterReply = o.stay;
    a.silent = o.silent;
    // A listing is found by "twlist" anywhere in the request, so a "twlist -c" count gets a
    // listing here too, while replyInTls stays as LauncherDefaultAnswer chose it.
    const bool listing = request.find("twlist") != std::string::npos;
    if (listing) {
      std::string entries;
      for (const LauncherService &s : o.services) {
        entries += LauncherListingEntry(s.name, static_cast<uint8_t>(s.status),
                                        static_cast<uint8_t>(s.kind), static_cast<uint16_t>(s.port),
                                        4242, 1);
      }
      a.reply = LauncherListing(entries);
      if (o.sizeLies >= 0) {
        // The announced size ignores the text: --size-lies 5 gives "SIZE  5  " followed by all the
        // entries.
        a.reply = "SIZE  " + std::to_string(o.sizeLies) + "  " + entries;
      }
    } else if (request.find("resolveHostId") != std::string::npos) {
      a.reply = "SUCCESS  " + o.hostId + std::string(1, '\0');
    } else if (!o.error.empty()) {
      a.reply = "ERROR  " + o.error + std::string(1, '\0');
    } else {
      a.reply = "SUCCESS  " + o.success + std::string(1, '\0');
    }
    // Replaces whatever reply was chosen above, listings included: --oversized 100 sends 100 "x"
    // bytes with no NUL to end them.
    if (o.oversized > 0) a.reply.assign(static_cast<size_t>(o.oversized), 'x');
    return a;
  };
  return true;
}

}  // namespace peer
