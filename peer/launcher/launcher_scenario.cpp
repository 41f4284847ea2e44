// Options and scenario files of the stand-in launcher program.
#include "launcher_scenario.h"

#include <fstream>
#include <sstream>

namespace peer {

const char *const kLauncherUsage =
    "usage: tw_launcher_peer [options]\n"
    "  --bind ADDR          numeric address to listen on (127.0.0.1)\n"
    "  --port N             port (0: chosen by the kernel, printed)\n"
    "  --port-file FILE     also write the port to FILE\n"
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
    "  --connections N      end after N connections\n"
    "  --scenario FILE      read options from FILE, one a line, without \"--\"\n";

namespace {

bool toLong(const std::string &text, long *out) {
  try {
    size_t used = 0;
    *out = std::stol(text, &used);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

bool apply(const std::string &name, const std::string &value, LauncherOptions *o,
           std::string *error) {
  long n = 0;
  auto number = [&](long lo) {
    if (!toLong(value, &n) || n < lo) {
      *error = "--" + name + " needs a number, not '" + value + "'";
      return false;
    }
    return true;
  };
  if (name == "bind") {
    o->bindAddress = value;
  } else if (name == "port") {
    if (!number(0) || n > 65535) return false;
    o->port = static_cast<int>(n);
  } else if (name == "port-file") {
    o->portFile = value;
  } else if (name == "reply-line") {
    o->replyLine = value;
  } else if (name == "tls") {
    if (value != "anon" && value != "cert" && value != "none") {
      *error = "--tls is anon, cert or none";
      return false;
    }
    o->tls = value;
  } else if (name == "cert") {
    o->certFile = value;
  } else if (name == "key") {
    o->keyFile = value;
  } else if (name == "answer-byte") {
    if (!number(0) || n > 255) return false;
    o->answerByte = static_cast<int>(n);
  } else if (name == "success") {
    o->success = value;
  } else if (name == "error") {
    o->error = value;
  } else if (name == "service") {
    LauncherService s;
    std::istringstream in(value);
    std::string part[4];
    for (auto &p : part) std::getline(in, p, ':');
    long st = 0, kind = 0, port = 0;
    if (part[0].empty() || !toLong(part[1], &st) || !toLong(part[2], &kind) ||
        !toLong(part[3], &port)) {
      *error = "--service is NAME:STATUS:KIND:PORT";
      return false;
    }
    s.name = part[0];
    s.status = static_cast<int>(st);
    s.kind = static_cast<int>(kind);
    s.port = static_cast<int>(port);
    o->services.push_back(s);
  } else if (name == "host-id") {
    o->hostId = value;
  } else if (name == "segment") {
    if (!number(0)) return false;
    o->segment = static_cast<size_t>(n);
  } else if (name == "oversized") {
    if (!number(0)) return false;
    o->oversized = n;
  } else if (name == "size-lies") {
    if (!number(0)) return false;
    o->sizeLies = n;
  } else if (name == "stay") {
    o->stay = true;
  } else if (name == "silent") {
    o->silent = true;
  } else if (name == "silent-at") {
    if (!LauncherSilenceFromWord(value, &o->silentAt)) {
      *error = "--silent-at is handshake, inside-handshake, request, answer or reply";
      return false;
    }
  } else if (name == "no-records") {
    o->noRecords = true;
  } else if (name == "connections") {
    if (!number(0)) return false;
    o->connections = static_cast<int>(n);
  } else {
    *error = "unknown option --" + name;
    return false;
  }
  return true;
}

bool takesNoValue(const std::string &name) {
  return name == "stay" || name == "silent" || name == "no-records";
}

bool readFile(const std::string &name, std::string *text) {
  std::ifstream in(name);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

}  // namespace

bool LauncherParseOptions(const std::vector<std::string> &args, LauncherOptions *opts,
                          std::string *error) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) != 0) {
      *error = "not an option: " + args[i];
      return false;
    }
    std::string name = args[i].substr(2);
    if (takesNoValue(name)) {
      if (!apply(name, "", opts, error)) return false;
      continue;
    }
    if (i + 1 >= args.size()) {
      *error = "--" + name + " needs a value";
      return false;
    }
    const std::string &value = args[++i];
    if (name != "scenario") {
      if (!apply(name, value, opts, error)) return false;
      continue;
    }
    std::string text;
    if (!readFile(value, &text)) {
      *error = "cannot read scenario " + value;
      return false;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t blank = line.find(' ');
      std::string key = line.substr(0, blank);
      std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
      if (!apply(key, rest, opts, error)) return false;
    }
  }
  return true;
}

bool LauncherConfigFromOptions(const LauncherOptions &o, LauncherConfig *c, std::string *error) {
  c->bindAddress = o.bindAddress;
  c->port = static_cast<uint16_t>(o.port);
  c->replyLine = o.replyLine + "\n";
  c->keepRecords = !o.noRecords;
  c->silence = o.silentAt;
  if (o.tls == "none") {
    c->tls.mode = TlsMode::kNone;
  } else if (o.tls == "cert") {
    c->tls.mode = TlsMode::kCertificate;
    if (!readFile(o.certFile, &c->tls.certPem) || !readFile(o.keyFile, &c->tls.keyPem)) {
      *error = "--tls cert needs readable --cert and --key files";
      return false;
    }
  }
  c->answer = [o](const std::string &request) {
    LauncherAnswer a = LauncherDefaultAnswer(request);
    a.answerByte = static_cast<uint8_t>(o.answerByte);
    a.segment = o.segment;
    a.stayAfterReply = o.stay;
    a.silent = o.silent;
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
        a.reply = "SIZE  " + std::to_string(o.sizeLies) + "  " + entries;
      }
    } else if (request.find("resolveHostId") != std::string::npos) {
      a.reply = "SUCCESS  " + o.hostId + std::string(1, '\0');
    } else if (!o.error.empty()) {
      a.reply = "ERROR  " + o.error + std::string(1, '\0');
    } else {
      a.reply = "SUCCESS  " + o.success + std::string(1, '\0');
    }
    if (o.oversized > 0) a.reply.assign(static_cast<size_t>(o.oversized), 'x');
    return a;
  };
  return true;
}

}  // namespace peer
