// The execution commands (RUN and its family, NBRUN and NBRESULT, SEND and
// SENDENV, RUNBLOCK), the transaction commands, and the
// continuation of a process that the debugger released (error 6021).
#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "err_num.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_messages.h"
#include "twk_nb.h"
#include "twk_object.h"
#include "twk_settings.h"
#include "twk_symbols.h"
#include "twk_trav_buf.h"
#include "twk_traversal.h"
#include "vt_code.h"
#include "vt_code_session.h"
#include "vt_commands.h"
#include "vt_exception.h"
#include "vt_library.h"
#include "vt_object_args.h"
#include "vt_objects.h"
#include "vt_run.h"
#include "vt_session_data.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// A text block travels in pieces of at most this many bytes, each appended
// to the String that the session process executes.
constexpr size_t kPiece = 64997;
constexpr int kMaxSendArgs = 20;
constexpr size_t kMaxSelector = 64999;
constexpr int kMaxBlockArgs = 10;
constexpr size_t kMaxBlockSource = 65000;

OopType smallInt(int64_t v) {
  return (static_cast<OopType>(v) << 3) | 2;
}

// The previous result is given up when a new one replaces it.
void replaceLastResult(OopType result) {
  VtQueueRelease(VtLastResult());
  VtLastResult() = result;
}

// LastText is the browsing context's: EDIT LAST reads it, and an execution's
// text runs again in the environment it ran in.
void replaceLastText(OopType text, unsigned env = 0) {
  VtSetLastText(text);
  if (text != OOP_NIL) {
    VtCode().execText = true;
    VtCode().execEnv = env;
  }
}

// Step 1 of every execution: stacks nobody holds are given up first.  With
// every slot still in use the command is refused before its block is read,
// so the block is skipped: none of its lines may run as a command.
// SEND (code 0 here) keeps LastText.
void beforeExecution(int code) {
  if (!VtFreeSavedStacks()) {
    VtPrintErrorLine(OOP_ILLEGAL, VT_NO_FREE_STACKS);
    if (code != 0) {
      VtSkipTextBlock(code, '%');
    }
    VtRaiseCommandError();
  }
  if (code != 0) {
    replaceLastText(OOP_NIL);
  }
  VtMarkThreadsStale();
}

void finishWithResult(OopType result, int level = -1) {
  VtTool &t = Vt();
  if (t.quiet) {
    VtPrintErrorLine(result, "");
    return;
  }
  VtDisplayResult(result, level);
  VtPrintErrorLine(result, "");
}

// A refusal before the block was read: the block is skipped, so that its
// lines never run as commands.
[[noreturn]] void refuseBeforeBlock(const std::string &message) {
  VtPrintErrorLine(OOP_ILLEGAL, message);
  VtSkipTextBlock(VT_CMD_RUNBLOCK, '%');
  VtRaiseCommandError();
}

}  // namespace

// The block becomes a String of its bytes, then an object of the source
// string class: UTF-8 text of the input file is decoded, and 8-bit text
// widened when the class is Unicode16.
OopType VtReadTextBlockObject(int code, char terminator) {
  VtTool &t = Vt();
  // The format of the input the block is read from.
  const bool fileUtf8 = t.in[t.inDepth].fileFormat == 1;
  std::string text = VtReadTextBlock(code, terminator);
  const bool all7Bit = VtAll7Bit(reinterpret_cast<const unsigned char *>(text.data()), text.size());
  OopType string = TwkNewOop(VT_CLASS_STRING);
  VtCheckTwkErr();
  for (size_t at = 0; at < text.size(); at += kPiece) {
    size_t n = std::min(kPiece, text.size() - at);
    TwkAppendBytes(string, static_cast<int64_t>(n),
                   reinterpret_cast<const uint8_t *>(text.data() + at));
    TwkErrorSType e;
    if (TwkErr(&e)) {
      // The String is given up with the error.
      VtQueueRelease(string);
      VtRaiseLibraryError(e);
    }
  }
  try {
    return VtMethodSourceFromUtf8(string, fileUtf8, all7Bit);
  } catch (const VtrException &) {
    // A conversion that failed leaves the String to nobody.
    VtQueueRelease(string);
    throw;
  }
}

void VtRunCommand(int code) {
  VtTool &t = Vt();
  beforeExecution(code);
  const bool envGiven = code == VT_CMD_RUNENV || code == VT_CMD_INTERPENV;  // RUNENV, INTERPENV
  int64_t env = envGiven ? VtNextInt32Arg() : t.compileEnv;
  OopType source = VtReadTextBlockObject(code, '%');
  replaceLastText(source, static_cast<unsigned>(env));
  if (env < 0 || env > 7) {
    // Refused only now, so that the block is never read as commands.
    VtCommandFailed(std::string(code == VT_CMD_RUNENV ? "RUNENV" : "INTERPENV") +
                    ", environmentId out of range 0..7\n");
  }
  // 1 plain, 33 interpreted (INTERP, INTERPENV), 5 with debugging (DEBUGRUN).
  int flags = code == VT_CMD_INTERP || code == VT_CMD_INTERPENV ? 33
              : code == VT_CMD_DEBUGRUN                         ? 5
                                                                : 1;
  VtExecutionScope executing;
  replaceLastResult(OOP_NIL);
  VtResetErrorRecord();
  VtFlushReleases();
  if (env != 0 && code != VT_CMD_RUNENV) {
    VtWrite("executing in environment " + std::to_string(env) + "\n");
  }
  VtFlushOutputs(t.outTop);
  OopType result = TwkExecuteDbg_(source, OOP_NIL, flags, static_cast<uint16_t>(env));
  VtCheckTwkErr();
  VtLastResult() = result;
  executing.end();
  finishWithResult(result, code == VT_CMD_PRINTIT ? 1 : -1);  // PRINTIT shows one level
}

void VtDoitCommand() {
  VtTool &t = Vt();
  beforeExecution(14);
  OopType source = VtReadTextBlockObject(14, '%');
  replaceLastText(source, t.compileEnv);
  replaceLastResult(OOP_NIL);
  if (t.compileEnv != 0) {
    VtWrite("executing in environment " + std::to_string(t.compileEnv) + "\n");
  }
  OopType result = TwkExecute_(source, OOP_NIL, static_cast<uint16_t>(t.compileEnv));
  VtCheckTwkErr();
  VtLastResult() = result;
  VtDisplayResult(result);
  VtPrintErrorLine(result, "");
}

void VtNbRunCommand() {
  VtTool &t = Vt();
  beforeExecution(55);
  OopType source = VtReadTextBlockObject(55, '%');
  replaceLastText(source, t.compileEnv);
  replaceLastResult(OOP_NIL);
  if (t.compileEnv != 0) {
    VtWrite("executing in environment " + std::to_string(t.compileEnv) + "\n");
  }
  VtFlushReleases();
  if (TwkSessionIsRemote()) {
    TwkNbExecute_(source, OOP_NIL, static_cast<uint16_t>(t.compileEnv));
    VtCheckTwkErr();
    return;
  }
  VtWrite("Current session not remote, nbrun executing synchronously\n");
  OopType result = TwkExecute_(source, OOP_NIL, static_cast<uint16_t>(t.compileEnv));
  VtCheckTwkErr();
  VtLastResult() = result;
}

void VtNbResultCommand() {
  if (TwkSessionIsRemote()) {
    OopType result = OOP_NIL;
    int status = 0;
    do {
      status = TwkNbEndPoll(&result, 10);
      VtCheckTwkErr();
    } while (status < 2);
    if (result != 0) {
      replaceLastResult(result);
    }
  }
  VtDisplayResult(VtLastResult());
  VtPrintErrorLine(VtLastResult(), "");
}

void VtSendCommand(int code) {
  VtTool &t = Vt();
  beforeExecution(0);
  int64_t env = t.compileEnv;
  if (code == VT_CMD_SENDENV) {
    env = VtNextInt32Arg();
    if (env < 0 || env > 7) {
      VtCommandFailed("SENDENV, first arg out of range 0..7 for environmentId:\n");
    }
  }
  VtObjSpec receiver;
  VtReadObjectSpec(true, &receiver);
  std::string selector;
  std::vector<OopType> args;
  while (VtNextToken(false)) {
    selector += t.token.text;
    if (selector.size() > kMaxSelector) {
      VtCommandFailed("Selector too long\n");
    }
    VtObjSpec arg;
    if (!VtReadObjectSpec(false, &arg)) {
      break;
    }
    if (static_cast<int>(args.size()) == kMaxSendArgs) {
      VtCommandFailed("Too many arguments to SEND command\n");
    }
    args.push_back(arg.object);
  }
  if (selector.empty()) {
    VtCommandFailed("Selector missing in SEND command.\n");
  }
  VtExecutionScope executing;
  replaceLastResult(OOP_NIL);
  size_t length = 0;
  OopType result;
  if (env != 0 || !TwkAll7Bit(selector.c_str(), &length)) {
    // The session process looks the selector up in the environment.
    const OopType cls = VT_CLASS_ARRAY;
    const int64_t size = static_cast<int64_t>(args.size());
    OopType array = OOP_NIL;
    TwkNewOops(1, &cls, &size, &array);
    VtCheckTwkErr();
    if (!args.empty()) {
      TwkStoreOops(array, 1, args.data(), static_cast<int32_t>(args.size()));
      VtCheckTwkErr();
    }
    OopType symbol = TwkNewSymbol(selector.c_str());
    VtCheckTwkErr();
    const OopType performArgs[3] = {symbol, array, smallInt(env)};
    result = TwkPerform(receiver.object, "_vantorPerform:withArgs:env:", performArgs, 3);
    VtQueueRelease(array);
    VtQueueRelease(symbol);
  } else {
    result = TwkPerformNoDebug_(receiver.object, selector.c_str(), args.data(),
                                static_cast<int32_t>(args.size()), 0, 0);
  }
  VtCheckTwkErr();
  VtLastResult() = result;
  executing.end();
  VtDisplayResult(result);
  VtPrintErrorLine(result, "");
}

// RUNBLOCK: the block's source, its in-context object and its arguments go
// to the session process in one traversal request.
void VtRunBlockCommand() {
  VtTool &t = Vt();
  beforeExecution(77);
  VtObjSpec context;
  VtObjSpec blockArgs;
  const char *missing = nullptr;
  try {
    if (!VtReadObjectSpec(false, &context)) {
      missing = "missing in-context object\n";
    } else if (!VtReadObjectSpec(false, &blockArgs)) {
      missing = "missing 'block arguments' object\n";
    }
  } catch (const VtrException &e) {
    // A specification that names nothing refuses the command before its
    // block is read: the block is skipped, so none of its lines runs as a
    // command.  An interrupt unwinds as it is.
    if (e.kind != VT_EXC_INTERRUPT) {
      VtSkipTextBlock(VT_CMD_RUNBLOCK, '%');
    }
    throw;
  }
  if (missing != nullptr) {
    refuseBeforeBlock(missing);
  }
  OopType source = VtReadTextBlockObject(77, '%');
  replaceLastText(source, t.compileEnv);
  std::string text = VtFetchText(source);
  if (text.size() > kMaxBlockSource) {
    text.resize(kMaxBlockSource);
  }
  int64_t count = TwkFetchSize_(blockArgs.object);
  VtCheckTwkErr();
  if (count > kMaxBlockArgs) {
    VtCommandFailed("more than 10 block args\n");
  }
  OopType args[kMaxBlockArgs] = {};
  for (int64_t i = 0; i < count; ++i) {
    args[i] = TwkFetchOop(blockArgs.object, i + 1);
    VtCheckTwkErr();
  }
  VtExecutionScope executing;
  replaceLastResult(OOP_NIL);
  VtResetErrorRecord();
  VtFlushReleases();
  TwkTravBufHolder stored(TWK_TRAV_BUF_MIN_SIZE);
  TwkTravBufHolder answer(TWK_TRAV_BUF_MIN_SIZE);
  if (stored.buf == nullptr || answer.buf == nullptr) {
    VtCommandFailed("RUNBLOCK: no memory for the traversal buffers\n");
  }
  TwkStoreTravDoArgsSType doArgs;
  std::memset(&doArgs, 0, sizeof doArgs);
  doArgs.kind = TWK_STDO_EXECUTE_WITH_ARGS;
  doArgs.doFlags = 1;
  doArgs.receiver = context.object;
  doArgs.classOrContext = VT_CLASS_STRING;
  doArgs.symbolList = OOP_NIL;
  doArgs.sourceSize = static_cast<int64_t>(text.size());
  doArgs.text = text.c_str();
  doArgs.args = args;
  doArgs.numArgs = static_cast<int32_t>(count);
  doArgs.environment = t.compileEnv;
  doArgs.storeBuffer = stored.buf;
  TwkClampedTravArgsSType trav;
  trav.travBuff = answer.buf;
  VtFlushOutputs(t.outTop);
  TwkStoreTravDoTravRefs_(nullptr, 0, nullptr, 0, &doArgs, &trav);
  VtCheckTwkErr();
  VtLastResult() = trav.resultOop;
  executing.end();
  finishWithResult(trav.resultOop);
}

namespace {

// The transaction level: 1 while the repository is converted, 0 for an
// answer that is not a SmallInteger.
int64_t transactionLevel() {
  if (TwkDllDbInConversion()) {
    return 1;
  }
  OopType level = VtSendArgs(VT_SYSTEM, "transactionLevel", nullptr, 0);
  return (level & 7) == 2 ? static_cast<int64_t>(level) >> 3 : 0;
}

}  // namespace

void VtAbortCommand() {
  int64_t level = transactionLevel();
  TwkAbort();
  VtCheckTwkErr();
  if (level >= 2) {
    VtWrite("aborted nested tranaction\n");
  }
  VtPrintErrorLine(VT_OOP_TRUE, "");
}

void VtBeginCommand() {
  TwkBegin();
  VtCheckTwkErr();
  VtPrintErrorLine(VT_OOP_TRUE, "");
}

void VtCommitCommand() {
  VtResetErrorRecord();
  VtFlushReleases();
  VtExecutionScope executing;
  int64_t level = transactionLevel();
  BoolType ok = TwkCommit();
  VtCheckTwkErr();
  executing.end();
  VtFlushAll();
  if (ok) {
    VtWrite(level >= 2 ? "Successful commit of nested transaction\n" : "Successful commit\n");
    VtPrintErrorLine(VT_OOP_TRUE, "");
  } else {
    VtWrite("Could not commit\n");
    VtPrintErrorLine(0x0C, "");
  }
}

bool VtIsDebuggerRelease(const TwkErrorSType &e) {
  return e.category == VT_ERROR_CATEGORY && e.number == TWK_ERR_DEBUGGER_RELEASED;
}

// The debugger released a process: it goes on where it stopped, as often
// as the debugger releases it again; its result is shown like PRINTIT's.
// Any other error is handled as usual.
void VtContinueReleasedProcess(const TwkErrorSType &released) {
  TwkErrorSType e = released;
  while (true) {
    VtWrite("Continuing previous execution after Debugger Thread released control\n");
    OopType process = e.context;
    VtResetErrorRecord();
    // The process is kept to be continued; the rest of the record goes.
    TwkErrorSType rest = e;
    rest.context = OOP_NIL;
    VtReleaseHeldOops(rest);
    try {
      VtExecutionScope executing;
      OopType result = TwkContinue(process);
      VtCheckTwkErr();
      replaceLastResult(result);
      executing.end();
      VtDisplayResult(result);
      VtPrintErrorLine(result, "");
      VtQueueRelease(process);
      return;
    } catch (const VtrException &x) {
      if (x.kind != VT_EXC_LIBRARY) {
        throw;
      }
      TwkErrorSType next;
      if (!VtTakeHeldError(&next)) {
        return;
      }
      if (next.context != process) {
        VtQueueRelease(process);
      }
      if (!VtIsDebuggerRelease(next)) {
        VtHandleError(next);
        return;
      }
      e = next;
    }
  }
}
