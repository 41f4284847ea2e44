// SET: the login settings (TARNWELL:, HOLT, USERNAME:, PASSWORD:,
// HOSTUSERNAME:, HOSTPASSWORD:, NEXIL:, VELLNETID:, CACHENAME:,
// EDITORNAME:).  The option words are matched in the order of the full
// option table (vt_set_options.cpp), so that a leading part selects the same
// option as it always will.
#include <cctype>
#include <cstring>

#include "host_env.h"
#include "vt_code.h"
#include "vt_library.h"
#include "twk_login.h"
#include "twk_settings.h"
#include "vt_objects.h"
#include "vt_set_options.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

// A value that arrived from UTF-8 input, as 8-bit text.  The result never
// grows past its first allocation, so converting a password leaves no
// copy of it in freed memory.
std::string eightBit(const std::string &value) {
  std::string out;
  out.reserve(value.size());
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
      VtWipe(&out);
      VtCommandFailed("Utf8 string value has code points > 255");
    }
    out += static_cast<char>(cp);
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string valueFromToken() {
  VtTool &t = Vt();
  return t.in[t.inDepth].fileFormat == 1 ? eightBit(t.token.text) : t.token.text;
}

// The value of a password option: the next word, else a line read after
// prompt (false for "*" or nothing).  The word is wiped from where reading
// left it: the token, and the command text and raw line, which would keep
// it until the next command; there it becomes '*', as the echo shows it.
bool readSecret(const char *prompt, std::string *value) {
  VtTool &t = Vt();
  size_t from = t.commandText.pos;
  bool given = VtReadPassword(prompt, value);
  size_t to = t.commandText.pos;
  std::string &text = t.commandText.text;
  size_t raw = t.commandStart + from;
  bool inRaw = raw <= t.rawLine.size() && to - from <= t.rawLine.size() - raw &&
               t.rawLine.compare(raw, to - from, text, from, to - from) == 0;
  // From the word's first byte on, blanks inside quotes included.
  size_t k = from;
  while (k < to && VtIsBlank(text[k])) {
    ++k;
  }
  for (; k < to; ++k) {
    text[k] = '*';
    if (inRaw) {
      t.rawLine[raw + k - from] = '*';
    }
  }
  VtWipe(&t.token.text);
  if (given && t.in[t.inDepth].fileFormat == 1) {
    std::string converted = eightBit(*value);
    VtWipe(value);
    value->swap(converted);
  }
  return given;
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
  VtWipeOnExit wipe{&value};
  bool given = readSecret("Tarnwell Password? ", &value);
  if (value.size() > 2047) {
    // Never cut: a cut password would fail the login with no hint why.
    VtCommandFailed(
        "SET PASSWORD: the value is longer than 2047 characters; the password is "
        "unchanged\n");
  }
  std::fill(s.password.begin(), s.password.end(), '\0');
  s.password = given ? value : std::string();
  s.passwordSet = given;
}

void setHostPassword() {
  VtLoginSettings &s = Vt().login;
  leaveX509Mode();
  std::string value;
  VtWipeOnExit wipe{&value};
  bool given = readSecret("Host Password? ", &value);
  if (value.size() > 1023) {
    VtCommandFailed(
        "SET HOSTPASSWORD: the value is longer than 1023 characters; "
        "the host password is unchanged\n");
  }
  std::fill(s.hostPassword.begin(), s.hostPassword.end(), '\0');
  s.hostPassword = given ? value : std::string();
  s.hostPasswordSet = given;
}

// "*" only clears the name; any other name is a password login's.
void setHostUserName() {
  VtLoginSettings &s = Vt().login;
  std::string name = requiredValue();
  if (name == "*") {
    s.hostUserName.clear();
    return;
  }
  leaveX509Mode();
  s.hostUserName = name.substr(0, 1023);
  if (s.hostPasswordSet) {
    VtWrite("Warning: clearing the previous host password.\n");
    std::fill(s.hostPassword.begin(), s.hostPassword.end(), '\0');
    s.hostPassword.clear();
    s.hostPasswordSet = false;
  }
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
void runOption(const VtSetOption &row, const std::string &word) {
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
  } else if (key == "HOSTPASSWORD:") {
    setHostPassword();
  } else if (key == "HOSTUSERNAME:") {
    setHostUserName();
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
      // The library's name goes with the next login; the tool's, to the
      // session after it.  A name the library refused (its error is shown
      // as any library error) is neither: both keep the one they had.
      if (!TwkSetCacheName_(value.c_str())) VtCheckTwkErr();
      t.cacheName = value;
    }
  } else if (!VtSetLoginKindOption(key, requiredValue, leaveX509Mode) &&
             !VtSetSettingOption(key, word, requiredValue)) {
    // The last of the handlers: every row of the option table has one.
    VtSetCodeOption(key);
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
    std::string word = VtUpperWord(t.token.text);
    const VtSetOption *found = VtFindSetOption(word);
    if (found == nullptr) {
      VtPrintErrorLine(OOP_ILLEGAL, "ERROR: The SET option " + t.token.text + " is invalid.\n");
      continue;
    }
    runOption(*found, word);
  } while (VtNextToken(false));
}
