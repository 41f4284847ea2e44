// LOGIN's settings check and LOGOUTIFLOGGEDIN.
#include "vt_library.h"
#include "vt_state.h"
#include "vt_tool.h"

// Any of certificate, CA certificate or key selects the X509 checks, and the password-login checks
// are then skipped. A password is demanded only for a one-time or JWT login, and a server name
// only when the login is not solo.
void VtLoginCommand() {
  VtTool &t = Vt();
  const VtLoginSettings &s = t.login;
  std::vector<std::string> missing;
  bool x509 = !s.cert.empty() || !s.caCert.empty() || !s.key.empty();
  if (x509) {
    if (s.cert.empty()) {
      missing.push_back("an X509 certificate filename");
    }
    if (s.caCert.empty()) {
      missing.push_back("an X509 CA certificate filename");
    }
    if (s.key.empty()) {
      missing.push_back("a private key filename");
    }
    if (s.nexilHost.empty() || s.nexilPortOrName.empty()) {
      missing.push_back("a nexil hostname/IP address and a nexil name/port");
    }
  } else {
    if (s.serverName.empty() && !s.solo) {
      missing.push_back("a Tarnwell server name");
    }
    if (s.userName.empty()) {
      missing.push_back("a Tarnwell user name");
    }
    if (s.password.empty() && s.oneTime) {
      missing.push_back("a Login token");
    }
    if (s.password.empty() && s.jwt) {
      missing.push_back("a JSON Web Token");
    }
    if (s.netId.empty()) {
      missing.push_back("a VellNetId");
    }
  }
  if (!missing.empty()) {
    std::string text = "You must give\n";
    // Every missing item is named in one failure. With three items the text is "A,\nB,\nand C";
    // with two it is "A,\nand B".
    for (size_t i = 0; i < missing.size(); ++i) {
      if (i > 0) {
        text += ",\n";
      }
      if (i > 0 && i + 1 == missing.size()) {
        text += "and ";
      }
      text += missing[i];
    }
    text += "\nwith the SET command\n";
    VtCommandFailed(text);
  }
  if (x509) {
    VtX509LoginLibraryCalls();
    return;
  }
  VtLoginLibraryCalls();
}

void VtLogoutIfLoggedInCommand() {
  // Not logged in: no logout is attempted, and only the prompt is shown.
  if (!Vt().loggedIn) {
    VtPrompt();
    return;
  }
  VtLogoutCommand();
}
