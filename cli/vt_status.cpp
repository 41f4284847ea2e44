// STATUS: every setting of the tool, in three layouts for the connection
// part (password login, certificate login, solo login).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "host_env.h"
#include "host_terminal.h"
#include "twk_login.h"
#include "twk_messages.h"
#include "twk_settings.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// Spells a flag as On or Off, capitalised, for the tool-settings lines; displayOmit gives the
// lower-case display/omit words used elsewhere.
const char *onOff(bool on) {
  return on ? "On" : "Off";
}

const char *displayOmit(bool on) {
  return on ? "display" : "omit";
}

// Every caller's label already ends with the opening quote, so only the closing quote is added
// here; an empty value prints as ''.
void quoted(const char *label, const std::string &value) {
  VtWrite(std::string(label) + value + "'\n");
}

// Formats through PRId64 so 64-bit limits print the same on every platform; 32 bytes hold the
// longest value, "-9223372036854775808", and its terminator.
std::string i64(int64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%" PRId64, v);
  return b;
}

void displaySettings() {
  VtDisplaySettings &d = VtDisplay();
  VtWrite("\nCurrent settings are:\n");
  VtWrite(" display level: " + std::to_string(d.level) + "\n");
  // A lev1 limit below 1 shows the general byte limit in its place: byteLimit 1000 with
  // lev1ByteLimit 0 prints "byte limit: 1000 lev1bytes: 1000".
  VtWrite(" byte limit: " + i64(d.byteLimit) +
          " lev1bytes: " + i64(d.lev1ByteLimit < 1 ? d.byteLimit : d.lev1ByteLimit) + "\n");
  // bytesMode 0 prints " omit bytes" and 2 prints " display decimalbytes", with no space before
  // "bytes"; any other non-zero mode prints " display bytes".
  VtWrite(std::string(" ") + displayOmit(d.bytesMode != 0) + " " +
          (d.bytesMode == 2 ? "decimal" : "") + "bytes\n");
  VtWrite(std::string(" ") + (d.deprecated ? "include" : "omit") +
          " deprecated methods in lists of methods\n");
  VtWrite(std::string(" ") + displayOmit(d.names) + " instance variable names\n");
  VtWrite(std::string(" ") + displayOmit(d.oops) + " oops  " + displayOmit(d.classOops) +
          " alloops  " + displayOmit(d.stackTemps) + " stacktemps  " + displayOmit(d.origin) +
          " origin  " + displayOmit(d.versionedClassNames) + " versionedclassnames\n");
  VtWrite(" oop limit: " + i64(d.oopLimit) + "\n");
}

void checkingSettings() {
  VtTool &t = Vt();
  // Three states from two flags: with checking off, resultCheck is not looked at; with checking
  // on, resultCheck chooses result checks over error checks.
  VtWrite(!t.checking     ? " omit automatic result checks\n"
          : t.resultCheck ? " display automatic result checks\n"
                          : " display automatic error checks\n");
  // Only whether the variable exists is reported; its value is not read here.
  if (std::getenv("TW_VANTOR_AUTO_RESULTCHECK") != nullptr) {
    VtWrite(" TW_VANTOR_AUTO_RESULTCHECK is defined\n");
  }
  VtWrite(std::string(" ") + displayOmit(t.pauseOnError) + " interactive pause on errors\n");
  VtWrite(std::string(" ") + displayOmit(t.pauseOnWarning) + " interactive pause on warnings\n");
  // Printed only when on; there is no matching Off line. The pushonly line below works the same
  // way.
  if (t.inputPauseOnError) {
    VtWrite(" inputpauseonerror ON\n");
  }
  if (VtDisplay().pushOnlyOmitted) {
    VtWrite(" omit pushonly\n");
  }
}

void toolSettings() {
  VtTool &t = Vt();
  VtToolSettings &s = VtSettings();
  VtWrite(" listwindow: " + std::to_string(VtCode().listWindow) + "\n");
  VtWrite(" stackpad: " + std::to_string(s.stackPad) + " singlecolumn: " + onOff(s.singleColumn) +
          " autostacksave " + onOff(s.autoStackSave) + "\n");
  VtWrite(" tab (ctl-H) equals " + std::to_string(VtCode().tabWidth) +
          " spaces when listing method source\n");
  VtWrite(" transactionmode  " + s.transactionMode + "\n");
  // Lines are read without a line editor, also from a terminal.
  VtWrite(" not using line editor\n");
  VtWrite("EditorName________ " + t.editorName + "\n");
  VtWrite("CompilationEnv____ " + std::to_string(t.compileEnv) + "\n");
  VtWrite(std::string("SourceStringClass    ") + (VtCode().unicode16 ? "Unicode16" : "String") +
          "\n");
  // Typed input from a UTF-8 terminal read as 8-bit: the user is told.
  const VtInFile &in = t.in[t.inDepth];
  // The note appears only for the outermost input at depth 0, when it is interactive, has
  // fileFormat 0 and sits on a UTF-8 terminal. A file pushed by INPUT never gets it.
  const bool ttyUtf8 =
      t.inDepth == 0 && in.interactive && in.fileFormat == 0 && HostTerminalIsUtf8() == 1;
  VtWrite(std::string("fileformat           ") + (VtCurrentInputIsUtf8() ? "utf8" : "8bit") +
          (ttyUtf8 ? " (tty stdin is utf8)" : "") + "\n");
  VtWrite(std::string("SessionInit          ") + onOff(s.sessionInit) + "\n");
  VtWrite(std::string("EnableRemoveAll      ") + onOff(!VtCode().removeAllDisabled) + "\n");
  quoted("CacheName__________ '", t.cacheName);
}

void x509Block() {
  const VtLoginSettings &l = Vt().login;
  VtWrite("\nX509 Login Certificate Information:\n");
  quoted("Certificate________ '", l.cert);
  quoted("CaCertificate______ '", l.caCert);
  quoted("Key________________ '", l.key);
  // Host and port are joined with ':' only when a host is set; a port with no host prints as ''.
  quoted("Nexil______________ '",
         l.nexilHost + (l.nexilHost.empty() ? "" : ":" + l.nexilPortOrName));
  quoted("Directory__________ '", l.directory);
  quoted("LogFile____________ '", l.logFile);
  quoted("ExtraVellArgs______ '", l.extraArgs);
}

void connectionBlock() {
  const VtLoginSettings &l = Vt().login;
  VtWrite("\nConnection Information:\n");
  // Passwords are never printed, only whether one is set.
  quoted("UserName___________ '", l.userName);
  VtWrite(std::string("Password __________ ") + (l.passwordSet ? "(set)\n" : "(not set)\n"));
  quoted("JwtJsonFileName____ '", l.jwtFileName);
  quoted("JwtJsonFileKey_____ '", l.jwtFileKey);
  // The library is always remote here, so the session is never linked.
  if (!l.solo) {
    quoted("HostUserName_______ '", l.hostUserName);
    VtWrite(std::string("HostPassword_______ ") + (l.hostPasswordSet ? "(set)\n" : "(not set)\n"));
  }
  char nrsAll[6144] = {0};
  HostGetEnv("TARNWELL_NRS_ALL", nrsAll, sizeof nrsAll);
  // The NRS defaults line is used when the variable is set or no Nexil port or name was given.
  // Only with the variable empty and a port or name present does the Nexil line appear instead.
  if (nrsAll[0] != '\0' || l.nexilPortOrName.empty()) {
    quoted("NRSdefaults________ '", nrsAll);
  } else {
    quoted("Nexil______________ '", l.nexilPortOrName);
  }
  if (!l.solo) {
    quoted("Holt_______________ '", l.serverName);
  }
  char message[1024] = {0};
  // The same settings are handed to TwkSetNetEx__ before TwkGetNet reads the repository and
  // service texts back. A solo login passes an empty server name. On failure the library's message
  // is printed and STATUS goes on.
  if (!TwkSetNetEx__(l.solo ? "" : l.serverName.c_str(), l.hostUserName.c_str(),
                     l.hostPassword.c_str(), l.netId.c_str(), 0, message, sizeof message,
                     l.nexilPortOrName.empty() ? nullptr : l.nexilPortOrName.c_str())) {
    VtWrite(std::string(message) + "\n");
  }
  char repository[2048] = {0};
  char service[2048] = {0};
  TwkGetNet(repository, sizeof repository, service, sizeof service);
  if (!l.solo) {
    quoted("Holt NRS___________ '", repository);
  }
  quoted("VellNetId__________ '", l.netId);
  if (service[0] != '\0') {
    quoted("VellNetId NRS______ '", service);
  }
  if (l.solo) {
    VtWrite("SoloLogin       On\n");
  }
}

void browsingBlock() {
  VtTool &t = Vt();
  // The definitions below are looked up in the session, so before login, or with no current
  // session, the whole block is left out.
  if (!t.loggedIn || t.currentSession == 0) {
    return;
  }
  // A nil definition gives the placeholder, and CurrentCategory is fetched as text directly. Any
  // other value is sent describe, and the text object returned is queued for release once its text
  // has been read.
  auto described = [](const char *name, const char *none) -> std::string {
    OopType value = VtDefinitionValue(name);
    if (value == OOP_NIL) {
      return none;
    }
    if (std::string(name) == "CurrentCategory") {
      return VtFetchText(value);
    }
    OopType text = TwkPerform(value, "describe", nullptr, 0);
    VtCheckTwkErr();
    std::string shown = VtFetchText(text);
    VtQueueRelease(text);
    return shown;
  };
  VtWrite("Browsing Information:\n");
  VtWriteUtf8("Class_____________ " + described("CurrentClass", "nil") + "\n");
  VtWriteUtf8("Trait_____________ " + described("CurrentTrait", "nil") + "\n");
  VtWriteUtf8("Category__________ " + described("CurrentCategory", "(as yet unclassified)") + "\n");
}

void fileStacks() {
  VtTool &t = Vt();
  // outTop is -1 when no output file has been pushed, which is how start-up sets it; otherwise
  // entries are listed top first.
  if (t.outTop >= 0) {
    VtWrite("Output file stack:\n");
    for (int i = t.outTop; i >= 0; --i) {
      VtWrite(t.out[i].name + (i == t.outTop ? " (top of stack)\n" : "\n"));
    }
    VtWrite(std::string(displayOmit(TwkGetLoggerFlush() != 0)) + " flushoutput\n");
  }
  // Entry 0 is stdin and is never listed; inputs pushed by INPUT sit at 1..inDepth and are printed
  // newest first.
  if (t.inDepth > 0) {
    VtWrite("Input file stack:\n");
    for (int i = t.inDepth; i >= 1; --i) {
      VtWrite(t.in[i].name + (i == t.inDepth ? " (top of stack)\n" : "\n"));
    }
    VtWrite("\n");
  }
}

}  // namespace

// x509Mode chooses between the certificate block and the connection block, so only one of them is
// shown. The browsing block and the file stacks always follow.
void VtStatusCommand() {
  displaySettings();
  checkingSettings();
  toolSettings();
  if (Vt().login.x509Mode) {
    x509Block();
  } else {
    connectionBlock();
  }
  VtWrite("\n");
  browsingBlock();
  fileStacks();
}
