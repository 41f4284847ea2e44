// SET's rows for the password kinds, the solo login and the certificate
// login's paths.  Certificate paths and the password settings exclude each
// other: setting a path clears what a password login would use, and the
// password rows clear the paths (through the caller's leave function).
#include <cctype>
#include <string>

#include "vt_objects.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

void refuseAfterSolo(const std::string &name) {
  if (Vt().login.solo) {
    VtCommandFailed("SET " + name + " not allowed after SET SOLOLOGIN ON\n");
  }
}

// ON answers true, OFF false; anything else fails the command.
bool onOrOff(const std::string &name, std::string (*value)()) {
  const std::string word = VtUpperWord(value());
  if (word == "ON") {
    return true;
  }
  if (word != "OFF") {
    VtCommandFailed("argument to 'SET " + name + "' must be ON or OFF\n");
  }
  return false;
}

void enterX509Mode() {
  VtLoginSettings &s = Vt().login;
  std::fill(s.password.begin(), s.password.end(), '\0');
  std::fill(s.hostPassword.begin(), s.hostPassword.end(), '\0');
  s.serverName.clear();
  s.userName.clear();
  s.password.clear();
  s.passwordSet = false;
  s.hostUserName.clear();
  s.hostPassword.clear();
  s.hostPasswordSet = false;
  s.netId.clear();
  s.envPassword = false;
  s.filePassword = false;
  s.jwt = false;
  Vt().login.jwtFileName.clear();
  Vt().login.jwtFileKey.clear();
  s.x509Mode = true;
}

}  // namespace

bool VtSetLoginKindOption(const std::string &key, std::string (*value)(), void (*leaveX509)()) {
  VtLoginSettings &s = Vt().login;
  std::string name = key;
  if (!name.empty() && name.back() == ':') {
    name.pop_back();
  }
  if (key == "SOLOLOGIN") {
    s.solo = onOrOff(name, value);
    if (s.solo) {
      s.oneTime = false;
      s.jwt = false;
      leaveX509();
    }
  } else if (key == "ONETIMEPASSWORD") {
    refuseAfterSolo(name);
    s.oneTime = onOrOff(name, value);
    if (s.oneTime) {
      s.jwt = false;
      leaveX509();
    }
  } else if (key == "JWTPASSWORD:") {
    refuseAfterSolo(name);
    s.jwt = onOrOff(name, value);
    if (s.jwt) {
      s.oneTime = false;
      leaveX509();
    }
  } else if (key == "JWTJSONFILENAME:") {
    refuseAfterSolo(name);
    std::string file = value();
    std::string jsonKey = value();
    VtLoadJwtFile(file, jsonKey);
  } else if (key == "ENVPASSWORD" || key == "FILEPASSWORD") {
    bool on = onOrOff(name, value);
    bool env = key == "ENVPASSWORD";
    (env ? s.envPassword : s.filePassword) = on;
    if (on) {
      (env ? s.filePassword : s.envPassword) = false;
      leaveX509();
    }
  } else if (key == "EXTRAVELLARGS:") {
    s.extraArgs = value();
  } else if (key == "CERT:" || key == "CACERT:" || key == "KEY:" || key == "DIRECTORY:" ||
             key == "LOGFILE:") {
    refuseAfterSolo(name);
    std::string path = value();
    if (path.size() > 2048) {
      // A cut path would name another file.
      VtCommandFailed("SET " + name +
                      ": the path is longer than 2048 characters; the setting is "
                      "unchanged\n");
    }
    enterX509Mode();
    if (key == "CERT:") {
      s.cert = path;
    } else if (key == "CACERT:") {
      s.caCert = path;
    } else if (key == "KEY:") {
      s.key = path;
    } else if (key == "DIRECTORY:") {
      s.directory = path;
    } else {
      s.logFile = path;
    }
  } else {
    return false;
  }
  return true;
}
