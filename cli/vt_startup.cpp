// vantorMain: start-up, options, initialization files, the -S script and
// the command loop.
#include <cstdio>
#include <cstring>
#include <new>

#include "dynlib.h"
#include "err_msg.h"
#include "err_num.h"
#include "exe_dir.h"
#include "fault_handler.h"
#include "host_env.h"
#include "host_filename.h"
#include "host_error.h"
#include "host_exit.h"
#include "host_file.h"
#include "host_file_info.h"
#include "host_kbint.h"
#include "host_process.h"
#include "host_terminal.h"
#include "host_version.h"
#include "twk_export.h"
#include "twk_settings.h"
#include "vt_exception.h"
#include "vt_getopt.h"
#include "vt_library.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

const char *const kUsage[] = {
    "Usage:\n  vantor [-h | -v] [-r] [-i | -I vantoriniFile] [-q] [-u useName] [-S scriptFile]\n",
    "  -h   print usage and exit.\n",
    "  -i  ignore startup file vantorini.vtr, and ignore any -I argument. exit and quit commands "
    "are ignored.\n  -I <vantoriniFile> Specifies an initialization file to be run, and do not "
    "run a default .vantorini file. \n      If -S included, -I runs first. Has no effect if -i "
    "also specified. exit and quit commands are \n      ignored; vantor does not exit.\n",
    "  -q   be quiet, no banner or other informational output.\n",
    "  -r  has no effect. This Windows vantor always uses RPC TWK library.\n",
    "  -S <scriptFile> specifies a script file processed with INPUT. By default, vantor exits when "
    "the script\n       completes. In interactive use, if an error occurs, vantor is left at the "
    "command line. exit and \n       quit commands are ignored. Not compatible with -P.\n",
    "  -u <useName> sets default value of SET CACHENAME.\n  -v   print version and exit.\n",
};

// A null reason: the scanner has already said what was wrong.
[[noreturn]] void usageExit(bool askedFor, const char *reason) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (!askedFor && reason != nullptr) {
    std::fprintf(stderr, "Error: invalid vantor command line arguments: %s\n", reason);
  }
  FILE *to = askedFor ? stdout : stderr;
  for (const char *line : kUsage) {
    std::fputs(line, to);
  }
  std::fflush(to);
  UtlExit(askedFor ? 0 : 3, __LINE__, 0);
  std::_Exit(askedFor ? 0 : 3);
}

void parseOptions(int argc, char **argv) {
  VtTool &t = Vt();
  if (t.ferrandelMode) {
    if (argc > 2) {
      t.login.serverName = std::string(argv[2]).substr(0, 1022);
    }
    t.initFileName = "$TARNWELL/sys/ferrandelvantor.ini";
    t.haveInitFileName = true;
    return;
  }
  if (t.scriptMode) {
    t.initFileName = argc > 1 ? argv[1] : "";
    t.haveInitFileName = true;
    t.ignoreInitFiles = true;
    t.login.caCert.clear();
    t.login.cert.clear();
    t.login.key.clear();
    HostInit();
    return;
  }
  VtOptionState state;
  int c;
  while ((c = VtGetopt(&state, argc, argv, "?hirqI:u:S:vX:")) != -1) {
    switch (c) {
      case '?':
        // A letter the scanner rejected, or a missing argument, is a
        // failure, not a request for the usage: status 3.
        usageExit(!state.rejected, nullptr);
      case 'h':
        usageExit(true, nullptr);
      case 'i':
        t.ignoreInitFiles = true;
        break;
      case 'I':
        t.initFileName = state.argument;
        t.haveInitFileName = true;
        break;
      case 'q':
        t.quiet = true;
        t.quietOptionGiven = true;
        break;
      case 'r':
        break;
      case 'u':
        t.cacheName = state.argument.substr(0, VT_CACHE_NAME_MAX);
        break;
      case 'S':
        t.pendingScript = state.argument;
        t.havePendingScript = true;
        break;
      case 'v':
        VerDashVPrint(stdout, "vantor");
        std::fflush(stdout);
        UtlExit(0, __LINE__, 0);
        std::_Exit(0);
      case 'X':
        t.x509Arg = state.argument;
        t.haveX509Arg = true;
        break;
      default:
        usageExit(false, "unexpected option");
    }
  }
  if (VtGetoptRemaining(state, argc) > 0 && !state.dashDashSeen) {
    usageExit(false, "problem in parsing arguments");
  }
  HostInit();
}

bool startup(int argc, char **argv) {
  VtTool &t = Vt();
  t.cacheName = "VantorR";
  t.stdinIsTty = HostIsatty(0) == 1;
  t.stdoutIsTty = HostIsatty(1) == 1;
  t.stderrIsTty = HostIsatty(2) == 1;
  parseOptions(argc, argv);
  DynLibSetQuiet(t.quiet ? 1 : 0);
  t.buffering = false;
  t.initFilesRunning = false;
  t.loggerFlush = false;
  std::string message;
  bool ok = t.ferrandelMode || VtLibraryStartup(t.quiet, t.cacheName.c_str(), &message);
  if (!t.ferrandelMode) {
    if (!t.quiet) {
      VerBanner(stdout, "vantor", "Linear Tarnwell Interface (Remote Session)", 0);
      VerEndEdge(stdout);
    }
    if (!ok) {
      std::fflush(stdout);
      std::fprintf(stderr, "TwkInit() failed.\nReason: %s\n", message.c_str());
      return false;
    }
  }
  if (ok && !t.ferrandelMode) {
    HostInstallFaultHandler();  // the library is remote, always
  }
  char xterm[128] = {0};
  if (HostGetEnv("XTERM_VERSION", xterm, sizeof xterm) > 0) {
    t.xterm = std::strcmp(xterm, "XTerm(322)") == 0 || std::strcmp(xterm, "XTerm(353)") == 0;
  }
  return true;
}

[[noreturn]] void initFileExit(const std::string &text) {
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  UtlExit(1, __LINE__, 0);
  std::_Exit(1);
}

void readInitFiles() {
  VtTool &t = Vt();
  std::string name;
  FILE *f = nullptr;
  if (t.haveInitFileName) {
    char expanded[2048 + 1];
    name = HostExpandFileName(t.initFileName.c_str(), expanded, sizeof expanded) ? expanded
                                                                                 : t.initFileName;
    int found = 0;
    if (HostPathIsDirectory(name.c_str(), &found) == 1) {
      initFileExit("initialization file is a directory, " + t.initFileName + "\n");
    }
    char errText[HOST_ERRTEXT_SIZE] = {0};
    f = HostFopenErrText(name.c_str(), "rb", errText, sizeof errText);
    if (f == nullptr) {
      initFileExit("initialization file not found, file " + t.initFileName + " , " + errText +
                   "\n");
    }
    if (t.scriptMode) {
      char first[513] = {0};
      if (std::fgets(first, sizeof first, f) == nullptr) {
        std::fclose(f);
        initFileExit("failed to read first line from file " + t.initFileName + "\n");
      }
      if (std::strncmp(first, "#!", 2) != 0) {
        std::fclose(f);
        initFileExit("[Error]: shebang (#!) sequence not found in first line of file " +
                     t.initFileName + "\n");
      }
    }
  } else {
    const char *candidates[] = {"vantorini.vtr", "$HOME/vantorini.vtr"};
    for (const char *candidate : candidates) {
      char expanded[2048 + 1];
      if (!HostExpandFileName(candidate, expanded, sizeof expanded)) {
        continue;
      }
      int found = 0;
      if (HostPathIsDirectory(expanded, &found) == 1) {
        continue;
      }
      f = HostFopenErrText(expanded, "rb", nullptr, 0);
      if (f != nullptr) {
        name = expanded;
        break;
      }
    }
    if (f == nullptr) {
      VtFlushInitBuffer(true);
      if (!t.quiet) {
        VtWrite("neither vantorini.vtr nor $HOME/vantorini.vtr were found\n");
      }
      VtEndInitFiles(false);
      return;
    }
  }
  if (!t.quiet) {
    VtWrite(std::string(t.scriptMode ? "Reading vantor script " : "Reading initialization file ") +
            name + "\n");
  }
  if (!t.scriptMode && (t.quiet || t.stdinIsTty)) {
    t.buffering = true;
    VtWrite("Buffered output from initialization file " + name + "\n");
  }
  VtSupPushInput(name, f);
  if (t.scriptMode) {
    t.in[t.inDepth].lineCount = 1;  // the "#!" line, read above
  }
  t.initFilesRunning = true;
}

void applyX509Argument() {
  VtTool &t = Vt();
  if (!t.quiet) {
    VtWrite("setting X509 Certs from command line -X\n");
  }
  const std::string &arg = t.x509Arg;
  size_t first = arg.find(';');
  size_t second = first == std::string::npos ? std::string::npos : arg.find(';', first + 1);
  if (second == std::string::npos) {
    std::printf("invalid arg to -X, CaCertPaths must contain 3 paths separated by ';'\n");
    std::fflush(stdout);
    throw VtrException(3, VT_EXC_COMMAND);
  }
  std::string caCert = arg.substr(0, first);
  std::string cert = arg.substr(first + 1, second - first - 1);
  std::string key = arg.substr(second + 1);
  // A cut path would name another file: refused like SET CERT: refuses it.
  if (caCert.size() > 2048 || cert.size() > 2048 || key.size() > 2048) {
    std::printf("invalid arg to -X, a path is longer than 2048 characters\n");
    std::fflush(stdout);
    throw VtrException(3, VT_EXC_COMMAND);
  }
  t.login = VtLoginSettings();
  t.loginSettingsCleared = true;
  t.login.caCert = caCert;
  t.login.cert = cert;
  t.login.key = key;
}

bool onlyBlanksFrom(const std::string &s, size_t i) {
  for (; i < s.size(); ++i) {
    if (!VtIsBlank(s[i])) {
      return false;
    }
  }
  return true;
}

// Once a line that carried a secret has run (or failed), its bytes may
// linger in the stack of the calls that handled it; and the line itself,
// with the pieces cut from it, would stay until the next line is read: at
// an idle prompt, for as long as the user waits.  A line whose rest is
// still to run keeps them until that rest has run.
void wipeAfterSecret() {
  VtTool &t = Vt();
  if (!t.lineCarriedSecret) return;
  VtWipeDeadStack();
  if (!onlyBlanksFrom(t.rawLine, t.linePos)) return;
  t.lineCarriedSecret = false;
  VtWipe(&t.rawLine);
  t.linePos = 0;
  t.commandWord.clear();
  t.commandText.clear();
  t.token.clear();
}

void mainLoopPass() {
  VtTool &t = Vt();
  if (t.interruptFlag.load() != 0 || t.interruptCount.load() != 0) {
    VtClearInterrupt();
    t.rawLine.clear();
    t.linePos = 0;
    t.commandWord.clear();
    t.commandText.clear();
    t.token.clear();
    VtWrite("\n");
    VtPopAllInputs(true);
  }
  VtPrompt();
  if (VtIfErrNextLine()) {
    // A kept text may be a SET PASSWORD: line.
    t.lineCarriedSecret = true;
    VtExecuteLine();
    return;
  }
  if (t.errorsInRun > 0 && VtScriptOnStack()) {
    VtPopAllInputs(true);
  }
  while (onlyBlanksFrom(t.rawLine, t.linePos)) {
    std::string line;
    int lineNumber = 1;
    if (VtReadCommandLine(true, &line, &lineNumber) == 0) {
      t.rawLine.clear();
      t.linePos = 0;
      break;
    }
    VtReplaceRawLine(std::move(line), lineNumber);
  }
  if (!t.rawLine.empty()) {
    VtExecuteLine();
  }
}

void endOfInitFilesCheck() {
  VtTool &t = Vt();
  if (!t.initFilesRunning || t.inDepth != 0) {
    return;
  }
  t.initFilesRunning = false;
  if (t.errorsInRun > 0) {
    VtFlushInitBuffer(true);
    VtWrite("End of initialization files\n");
  } else {
    VtFlushInitBuffer(false);
  }
  VtApplyAutoResultCheck();
  t.quiet = false;
  if (t.scriptMode) {
    VtLogoutAndExit(t.errorCount != 0 ? 1 : 0, __LINE__);
  }
  VtPushScriptFile();
}

void mainLoop() {
  VtTool &t = Vt();
  while (t.exitFlag.load() == 0) {
    try {
      mainLoopPass();
      endOfInitFilesCheck();
    } catch (const VtrException &e) {
      TwkErrorSType error;
      if (e.kind == VT_EXC_LIBRARY && VtTakeHeldError(&error)) {
        VtHandleError(error);
      }
      if (e.kind == VT_EXC_INTERRUPT) {
        VtWrite(" ^C\n");
        VtClearInterrupt();
        VtPopAllInputs(true);
        std::clearerr(stdin);
        std::fflush(stdout);
      } else if (VtIfErrTakeStop() || t.interruptFlag.load() != 0) {
        VtClearInterrupt();
        VtPopAllInputs(true);
      }
      try {
        endOfInitFilesCheck();
      } catch (const VtrException &) {
        // A script that cannot be pushed has reported it already.
      }
    } catch (const std::bad_alloc &) {
      // Outside a command (reading the next line, cutting out its next
      // command): reported as a command's failure to get memory is
      // (VtExecuteLine).  The rest of the line goes: where its next command
      // begins is not known.
      t.rawLine.clear();
      t.linePos = 0;
      VtHandleError(VtNoMemoryError());
    }
    // Also after a line that failed.
    wipeAfterSecret();
  }
}

}  // namespace

void VtEndInitFiles(bool printEnd) {
  VtTool &t = Vt();
  t.initFilesRunning = false;
  bool print = printEnd && (t.errorsInRun > 0 || !t.quiet);
  VtFlushInitBuffer(print);
  if (print) {
    VtWrite("End of initialization files\n");
  }
  VtApplyAutoResultCheck();
  t.quiet = false;
}

void VtPushScriptFile() {
  VtTool &t = Vt();
  if (!t.havePendingScript) {
    return;
  }
  t.havePendingScript = false;
  VtSupPushInput(t.pendingScript, nullptr);
  t.in[t.inDepth].exitAtEnd = true;
  t.pauseOnError = false;
  if (t.quietOptionGiven) {
    t.echo = false;
  }
}

namespace {

int runTool(int argc, char **argv, void *libraryHandle, int ferrandelMode, int scriptMode) {
  VtTool &t = Vt();
  // No argument vector: no arguments, whatever the count says.
  if (argv == nullptr) argc = 0;
  TwkSetDynLib(libraryHandle);
  UtlSetExeDir(argc > 0 ? argv[0] : nullptr);
  t.ferrandelMode = ferrandelMode > 0;
  t.scriptMode = scriptMode != 0;
  if (!startup(argc, argv)) {
    return 3;
  }
  t.exitFlag = 0;
  t.inDepth = 0;
  t.in[0] = VtInFile();
  t.in[0].file = stdin;
  t.in[0].name = "stdin";
  t.in[0].interactive = t.stdinIsTty;
  t.outTop = -1;
  t.currentOut = stdout;
  t.loggedIn = false;
  t.currentSession = 0;
  VtPrompt();
  t.login.netId = "vellnetobject";
  if (t.haveX509Arg) {
    try {
      applyX509Argument();
    } catch (const VtrException &) {
      return 3;
    }
  }
  t.errorCount = 0;
  char editor[1024] = {0};
  if (HostGetEnv("EDITOR", editor, sizeof editor) > 0) {
    t.editorName = editor;
  }
  VtClearInterrupt();
  try {
    if (!t.ignoreInitFiles || t.scriptMode) {
      readInitFiles();
    } else {
      VtEndInitFiles(false);
    }
    if (!t.initFilesRunning) {
      VtPushScriptFile();
    }
  } catch (const VtrException &) {
    // The failed push has printed and counted its error.
  }
  HostEnableKbInt(VtInterruptHandler);
  mainLoop();
  VtPanicExit();
}

}  // namespace

TWK_EXTERN_C_BEGIN

// Nothing leaves for the program's C frames: what escapes the tool's own
// handlers (memory that runs out while it starts, or while it reports an
// error) ends it with the status of a failed start.
TWK_EXPORT int vantorMain(int argc, char **argv, void *libraryHandle, int ferrandelMode,
                          int scriptMode) {
  try {
    return runTool(argc, argv, libraryHandle, ferrandelMode, scriptMode);
  } catch (const std::bad_alloc &) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", ErrMsgTextOf(TWK_ERR_NO_MEMORY));
  } catch (const VtrException &) {
    // An error raised while another was reported: the library's, when it
    // is one, is shown; the tool's own were printed where they were raised.
    TwkErrorSType e;
    if (VtTakeHeldError(&e)) {
      std::fflush(stdout);
      std::fprintf(stderr, "ERROR %d %s, %s\n", e.number, e.reason, e.message);
    }
  }
  std::fflush(stderr);
  return 3;
}

TWK_EXTERN_C_END
