// The interpreter's process-wide state.  The tool runs on the caller's
// thread; only the interrupt count and flags are touched by the interrupt
// thread (vt_interrupt.cpp), and they are atomics.
#ifndef TW_VT_STATE_H
#define TW_VT_STATE_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr size_t VT_RAW_LINE_SIZE = 65000;
constexpr int VT_MAX_INPUT_DEPTH = 20;  // pushed files above standard input
constexpr int VT_MAX_OUTPUT_FILES = 21;
constexpr size_t VT_CACHE_NAME_MAX = 31;

// A text with a read position: the command word, the command text and the
// token of the current command.  Each is a piece of a line that may set a
// password (a stored IFERR text too), so the text it replaces is wiped
// before its buffer is freed or reused.
struct VtSavedLine {
  std::string text;
  size_t pos = 0;
  int lineNumber = 1;
  void set(std::string value, int line);
  void clear() { set(std::string(), 1); }
};

// Puts line in place of the raw line, whose text is wiped first: it may be
// a line that set a password, and freed or reused memory would keep it.
void VtReplaceRawLine(std::string line, int lineNumber);

struct VtInFile {
  FILE *file = nullptr;
  std::string name;
  int fileFormat = 0;   // 1 UTF-8, 0 8-bit
  int filesFormat = 0;  // entry 0 only: the format of files pushed over it
  int lineCount = 0;
  bool interactive = false;
  bool savedPauseOnError = false;
  bool savedPauseOnWarning = false;
  bool exitAtEnd = false;
  bool savedResultCheck = false;
  bool savedChecking = false;
};

struct VtOutFile {
  FILE *file = nullptr;
  long long newlineCount = 0;
  int alsoLower = 1;  // 0: nothing written here reaches the outputs below
  std::string name;
  std::string path;
};

// Values that the next login uses (SET, -X).
struct VtLoginSettings {
  std::string serverName;  // TARNWELL:
  std::string userName;
  std::string password;
  bool passwordSet = false;
  std::string hostUserName;
  std::string hostPassword;
  bool hostPasswordSet = false;
  std::string netId;  // session-process service name
  std::string nexilHost;
  std::string nexilPortOrName;
  std::string caCert, cert, key;
  std::string directory, logFile, extraArgs;
  bool solo = false;
  bool oneTime = false;
  bool jwt = false;
  bool filePassword = false;
  bool envPassword = false;
  bool x509Mode = false;
  std::string jwtFileName, jwtFileKey;  // SET JWTJSONFILENAME:
};

// Fixed-size chunks that hold init-file output until it is known whether
// it must be shown.
struct VtLogBufChunk {
  static constexpr size_t TEXT_SIZE = 4080;
  size_t used = 0;
  char text[TEXT_SIZE] = {0};
};

struct VtTool {
  // Raw line being executed and where the next command starts.
  std::string rawLine;
  size_t linePos = 0;
  int rawLineNumber = 1;
  // A secret passed through this line's handling (a masked word, a password
  // read, an IFERR replay): the stack below the command loop is wiped once
  // the line has run.
  bool lineCarriedSecret = false;
  size_t commandStart = 0;  // where commandText begins in rawLine
  VtSavedLine commandWord, commandText, token;
  int currentCode = 0;

  // Start-up.
  std::string progName = "vantor";
  std::string cacheName = "VantorR";
  std::atomic<bool> quiet{false};  // also read by the interrupt thread
  bool quietOptionGiven = false;
  bool ferrandelMode = false;
  bool scriptMode = false;
  bool ignoreInitFiles = false;
  std::string initFileName;
  bool haveInitFileName = false;
  std::string pendingScript;
  bool havePendingScript = false;
  std::string x509Arg;
  bool haveX509Arg = false;
  bool initFilesRunning = false;
  bool loginSettingsCleared = false;
  int errorsInRun = 0;
  int64_t errorCount = 0;  // the named value ErrorCount
  std::string editorName;
  bool stdinIsTty = false;
  bool stdoutIsTty = false;
  bool stderrIsTty = false;
  bool xterm = false;

  // Output writer.
  std::recursive_mutex outputLock;
  bool echo = true;
  bool nearLineDue = false;
  bool buffering = false;
  bool loggerFlush = false;
  std::vector<std::unique_ptr<VtLogBufChunk>> chunks;

  // Stacks.
  VtInFile in[VT_MAX_INPUT_DEPTH + 1];
  int inDepth = 0;
  VtOutFile out[VT_MAX_OUTPUT_FILES];
  int outTop = -1;
  FILE *currentOut = nullptr;
  std::string prompt = "vantor> ";

  // Error handling (checking and pausing are not switched on by anything
  // that exists yet; they stay off).
  bool pauseOnError = false;
  bool pauseOnWarning = false;
  bool inputPauseOnError = false;
  bool checking = false;
  bool resultCheck = false;

  // Login.
  VtLoginSettings login;
  // Read by the interrupt thread too.
  std::atomic<bool> loggedIn{false};
  std::atomic<int> currentSession{0};
  // One byte per session id this tool has logged in (ids up to 32,767).
  unsigned char sessionIdsInUse[32777] = {0};
  int highestSessionId = 0;
  // PAUSEFORDEBUG's number, sent with every login once given; and
  // VANTORPAUSEFORDEBUG's.  (Zero-filled state must read as "none given".)
  bool haltOnErrorGiven = false;
  int haltOnError = 0;
  bool pauseForDebugGiven = false;
  int pauseForDebug = 0;

  // Interrupts.
  std::atomic<int> interruptCount{0};
  std::atomic<int> interruptFlag{0};
  std::atomic<int> waitingForInput{0};
  std::atomic<int> exitFlag{0};
  std::atomic<int> waitingForDebugger{0};  // VANTORWAITFORDEBUG keeps the count
  // What runs in the session process for the tool (VtExecutionScope).
  std::atomic<int> executing{0};

  // Small commands.
  unsigned compileEnv = 0;
  bool timeFirst = true;
  uint64_t timePrevMicros = 0;
  double timePrevCpu = 0;
};

VtTool &Vt();

// The values of VtTool::executing.
enum VtExecutionKind {
  VT_EXEC_NONE = 0,
  VT_EXEC_COMMAND = 1,       // a command's execution (RUN, SEND, INSPECT, ...)
  VT_EXEC_SESSION_INIT = 2,  // the session's initialisation after a login
};

// Marks an execution in progress from construction until end() or the end
// of the scope, and restores the value found on entry on every path,
// exceptions included.  While it is marked, the interrupt handler's break
// comes back as the call's error, so the handler leaves no interrupt
// pending; outside, the interrupt stays pending for the tool's thread.
// Therefore end() the scope before the result is shown: a display must
// stay interruptible.  The error handler and the raised command errors
// clear the mark as well; an enclosing scope still restores its own entry
// value when it ends.
class VtExecutionScope {
 public:
  explicit VtExecutionScope(int kind = VT_EXEC_COMMAND)
      : previous_(Vt().executing.exchange(kind)) {}
  ~VtExecutionScope() { end(); }
  VtExecutionScope(const VtExecutionScope &) = delete;
  VtExecutionScope &operator=(const VtExecutionScope &) = delete;
  void end() {
    if (active_) {
      Vt().executing = previous_;
      active_ = false;
    }
  }

 private:
  int previous_;
  bool active_ = true;
};

#endif
