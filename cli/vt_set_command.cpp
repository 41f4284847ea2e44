// SET: the login settings (TARNWELL:, HOLT, USERNAME:, PASSWORD:, NEXIL:,
// VELLNETID:, CACHENAME:, EDITORNAME:).  The option words are matched in
// the order of the full option table, so that a leading part selects the
// same option as it always will; options whose handlers do not exist yet
// say so.
#include <cctype>
#include <cstring>

#include "host_env.h"
#include "vt_code.h"
#include "twk_login.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

enum Match { PREFIX, EXACT, STARTS };

struct SetRow {
  const char *keyword;
  Match match;
  const char *start;      // STARTS: what the word must begin with
  const char *ambiguity;  // non-null: a refusal row, keyword lists its words
};

// Ambiguity rows hold their words separated by '|'; every word is a whole
// word, except "VELL" and "HOST" (and "JWT"), whose leading parts count.
const SetRow kRows[] = {
    {"C|CA", EXACT, nullptr, "*C"},
    {"CATEGORY:", PREFIX, nullptr, nullptr},
    {"CLASS:", PREFIX, nullptr, nullptr},
    {"COMPILE_ENV:", PREFIX, nullptr, nullptr},
    {"CACHENAME:", PREFIX, nullptr, nullptr},
    {"CACERT:", PREFIX, nullptr, nullptr},
    {"CERT:", PREFIX, nullptr, nullptr},
    {"DIRECTORY:", PREFIX, nullptr, nullptr},
    {"E", EXACT, nullptr,
     "argument could be any of  EDITORNAME: ENABLEREMOVEALL ENVVAR EXTRAVELLARGS: ENVPASSWORD\n"},
    {"EN|ENV", EXACT, nullptr, "argument could be any of ENVVAR ENVPASSWORD\n"},
    {"EDITORNAME:", PREFIX, nullptr, nullptr},
    {"ENVVAR", EXACT, nullptr, nullptr},
    {"ENVPASSWORD", PREFIX, nullptr, nullptr},
    {"EXTRAVELLARGS:", PREFIX, nullptr, nullptr},
    {"FILEPASSWORD", PREFIX, nullptr, nullptr},
    {"VELL", PREFIX, nullptr, "argument could be any of  VELLNETID:  TARNWELL: \n"},
    {"VELLNETID:", PREFIX, nullptr, nullptr},
    {"INPUTPAUSEONERROR", EXACT, nullptr, nullptr},
    {"TARNWELL:", PREFIX, nullptr, nullptr},
    {"HOST", PREFIX, nullptr, "argument could be any of  HOSTPASSWORD:  HOSTUSERNAME:\n"},
    {"HOSTPASSWORD:", PREFIX, nullptr, nullptr},
    {"HOSTUSERNAME:", PREFIX, nullptr, nullptr},
    {"JWT", PREFIX, nullptr, "argument could be any of  JWTPASSWORD: JWTJSONFILENAME:\n"},
    {"JWTPASSWORD:", PREFIX, nullptr, nullptr},
    {"JWTJSONFILENAME:", PREFIX, nullptr, nullptr},
    {"N", EXACT, nullptr, "argument could be any of  NEXIL: NRSDEFAULTS:\n"},
    {"NRSDEFAULTS:", PREFIX, nullptr, nullptr},
    {"NEXIL:", PREFIX, nullptr, nullptr},
    {"PASSWORD:", PREFIX, nullptr, nullptr},
    {"SOLOLOGIN", STARTS, "SOLO", nullptr},
    {"ONETIMEPASSWORD", STARTS, "ONETIME", nullptr},
    {"KEY:", PREFIX, nullptr, nullptr},
    {"L", EXACT, nullptr, "argument could be any of  LEVEL: LIMIT: LOGFILE:\n"},
    {"LI", EXACT, nullptr, "argument could be any of  LIMIT:  LISTWINDOW \n"},
    {"LEVEL:", PREFIX, nullptr, nullptr},
    {"LIMIT:", PREFIX, nullptr, nullptr},
    {"LISTWINDOW", PREFIX, nullptr, nullptr},
    {"LOGFILE:", PREFIX, nullptr, nullptr},
    {"S", EXACT, nullptr, "argument could be any of  SESSION: SOURCESTRINGCLASS STACKPAD HOLT\n"},
    {"ST", EXACT, nullptr, "argument could be any of  STACKPAD HOLT\n"},
    {"SESSION:", PREFIX, nullptr, nullptr},
    {"SESSIONINIT", EXACT, nullptr, nullptr},
    {"HOLT", EXACT, nullptr, nullptr},
    {"ENABLEREMOVEALL", EXACT, nullptr, nullptr},
    {"SINGLECOLUMN", EXACT, nullptr, nullptr},
    {"SOURCESTRINGCLASS", PREFIX, nullptr, nullptr},
    {"STACKPAD", EXACT, nullptr, nullptr},
    {"TAB", PREFIX, nullptr, nullptr},
    {"TR|TRA", EXACT, nullptr, "argument could be any of TRAIT: TRANSACTIONMODE \n"},
    {"TRAIT:", PREFIX, nullptr, nullptr},
    {"TRANSACTIONMODE", PREFIX, nullptr, nullptr},
    {"USERNAME:", PREFIX, nullptr, nullptr},
    {"INCONVERSION", EXACT, nullptr, nullptr},
    {"AUTOSTACKSAVE", STARTS, "AUTOS", nullptr},
};

bool isLeadingPart(const std::string &word, const std::string &keyword) {
  return !word.empty() && word.size() <= keyword.size() &&
         keyword.compare(0, word.size(), word) == 0;
}

bool rowMatches(const SetRow &row, const std::string &word) {
  std::string keys = row.keyword;
  size_t from = 0;
  while (true) {
    size_t bar = keys.find('|', from);
    std::string key = keys.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    bool hit = row.match == EXACT    ? word == key
               : row.match == STARTS ? word.compare(0, std::strlen(row.start), row.start) == 0
                                     : isLeadingPart(word, key);
    if (hit) {
      return true;
    }
    if (bar == std::string::npos) {
      return false;
    }
    from = bar + 1;
  }
}

// A value that arrived from UTF-8 input, as 8-bit text.
std::string valueFromToken() {
  VtTool &t = Vt();
  std::string value = t.token.text;
  if (t.in[t.inDepth].fileFormat != 1) {
    return value;
  }
  std::string out;
  const auto *s = reinterpret_cast<const unsigned char *>(value.data());
  size_t i = 0;
  while (i < value.size()) {
    uint32_t cp = 0;
    int n = VtNextUtf8Character(s + i, value.size() - i, &cp);
    if (n == 0) {
      cp = s[i];
      n = 1;
    }
    if (cp > 255) {
      VtCommandFailed("Utf8 string value has code points > 255");
    }
    out += static_cast<char>(cp);
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string requiredValue() {
  VtNextToken(true);
  return valueFromToken();
}

void leaveX509Mode() {
  VtLoginSettings &s = Vt().login;
  if (s.x509Mode) {
    s.nexilHost.clear();
    s.nexilPortOrName.clear();
    s.netId = "vellnetobject";
    s.x509Mode = false;
  }
  s.cert.clear();
  s.key.clear();
  s.caCert.clear();
  s.directory.clear();
  s.logFile.clear();
  s.extraArgs.clear();
}

void setServerName(const char *name) {
  VtLoginSettings &s = Vt().login;
  if (s.solo) {
    VtCommandFailed(std::string("SET ") + name + " not allowed after SET SOLOLOGIN ON\n");
  }
  leaveX509Mode();
  s.serverName = requiredValue();
}

void setUserName() {
  VtLoginSettings &s = Vt().login;
  leaveX509Mode();
  s.userName = requiredValue();
  if (s.passwordSet) {
    VtWrite("Warning: clearing the previous Tarnwell password.\n");
    std::fill(s.password.begin(), s.password.end(), '\0');
    s.password.clear();
    s.passwordSet = false;
    Vt().login.jwtFileName.clear();
    Vt().login.jwtFileKey.clear();
  }
}

void setPassword() {
  VtLoginSettings &s = Vt().login;
  leaveX509Mode();
  std::string value;
  bool given = VtReadPassword("Tarnwell Password? ", &value);
  if (given && Vt().in[Vt().inDepth].fileFormat == 1) {
    Vt().token.text = value;
    value = valueFromToken();
  }
  if (value.size() > 2047) {
    // Never cut: a cut password would fail the login with no hint why.
    std::fill(value.begin(), value.end(), '\0');
    VtCommandFailed(
        "SET PASSWORD: the value is longer than 2047 characters; the password is "
        "unchanged\n");
  }
  std::fill(s.password.begin(), s.password.end(), '\0');
  s.password = given ? value : std::string();
  s.passwordSet = given;
}

void setNexil() {
  VtLoginSettings &s = Vt().login;
  std::string value = requiredValue();
  if (value.empty()) {
    s.nexilHost.clear();
    s.nexilPortOrName.clear();
    return;
  }
  std::string host;
  std::string port = value;
  size_t colon = value.find(':');
  if (colon != std::string::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (port.empty() || !std::isalnum(static_cast<unsigned char>(port[0]))) {
      VtCommandFailed("Expected format: NEXIL: hostOrIp:portOrNexilName\n");
    }
  }
  if (!port.empty() && std::isdigit(static_cast<unsigned char>(port[0]))) {
    long n = 0;
    bool digits = true;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || n > 65535) {
        digits = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (!digits || n < 1 || n > 65535) {
      VtCommandFailed("port number must be an intenger in range 1..65535\n");
    }
  }
  if (colon == std::string::npos && !TwkCheckNexilName(port.c_str())) {
    char nrsAll[6144] = {0};
    HostGetEnv("TARNWELL_NRS_ALL", nrsAll, sizeof nrsAll);
    VtWrite(std::string("TARNWELL_NRS_ALL = ") + nrsAll + "\n");
    VtCommandFailed("argument to SET NEXIL disagrees with environment variable TARNWELL_NRS_ALL\n");
  }
  s.nexilHost = host.substr(0, 1023);
  s.nexilPortOrName = port.substr(0, 1023);
}

// Answers false when the command must end (an "error" refusal).
void runOption(const SetRow &row, const std::string &word) {
  VtTool &t = Vt();
  if (row.ambiguity != nullptr) {
    if (row.ambiguity[0] == '*') {
      VtCommandFailed(word == "C" ? "argument could be any of  CACERT: CACHENAME: CATEGORY: CERT: "
                                    "CLASS: COMPILE_ENV:\n"
                                  : "argument could be any of CACERT: CACHENAME: CATEGORY: \n");
    }
    VtCommandFailed(row.ambiguity);
  }
  std::string key = row.keyword;
  if (key == "TARNWELL:") {
    setServerName("TARNWELL");
  } else if (key == "HOLT") {
    setServerName("HOLT");
  } else if (key == "USERNAME:") {
    setUserName();
  } else if (key == "PASSWORD:") {
    setPassword();
  } else if (key == "NEXIL:") {
    setNexil();
  } else if (key == "VELLNETID:") {
    leaveX509Mode();
    t.login.netId = requiredValue();
  } else if (key == "EDITORNAME:") {
    t.editorName = requiredValue().substr(0, 1023);
  } else if (key == "CACHENAME:") {
    std::string value = requiredValue();
    if (!value.empty()) {
      if (value.size() > VT_CACHE_NAME_MAX) {
        value.resize(VT_CACHE_NAME_MAX);
        VtWrite("WARNING, truncating value of cachename to " + value + "\n");
      }
      t.cacheName = value;
    }
  } else if (!VtSetLoginKindOption(key, requiredValue, leaveX509Mode) &&
             !VtSetSettingOption(key, word, requiredValue) && !VtSetCodeOption(key)) {
    t.commandText.pos = t.commandText.text.size();
    VtCommandFailed("SET " + key + " is not available in this version of vantor.\n");
  }
}

}  // namespace

void VtSetCommand() {
  VtTool &t = Vt();
  if (!VtNextToken(false)) {
    VtPrintErrorLine(OOP_ILLEGAL, "An argument is missing to the SET command.\n");
    return;
  }
  do {
    std::string word = t.token.text;
    for (char &c : word) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const SetRow *found = nullptr;
    for (const SetRow &row : kRows) {
      if (rowMatches(row, word)) {
        found = &row;
        break;
      }
    }
    if (found == nullptr) {
      VtPrintErrorLine(OOP_ILLEGAL, "ERROR: The SET option " + t.token.text + " is invalid.\n");
      continue;
    }
    runOption(*found, word);
  } while (VtNextToken(false));
}
