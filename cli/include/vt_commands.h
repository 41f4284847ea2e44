// The command table, the parser's rules and its outcome.
#ifndef TW_VT_COMMANDS_H
#define TW_VT_COMMANDS_H

#include <cstddef>
#include <string>
#include <string_view>

// The command codes, one per row of the command table.
enum VtCommandCode : int {
  VT_CMD_ABORT = 1,
  VT_CMD_BEGIN = 2,
  VT_CMD_BREAK = 3,
  VT_CMD_CATEGORY = 4,
  VT_CMD_CLASSMETHOD = 5,
  VT_CMD_COMMIT = 6,
  VT_CMD_CONTINUE = 7,
  VT_CMD_DEBUGVELL = 8,
  VT_CMD_DEBUGRUN = 9,
  VT_CMD_DEFINE = 10,
  VT_CMD_DETACH = 11,
  VT_CMD_DISASSEM = 12,
  VT_CMD_DISPLAY = 13,
  VT_CMD_DOIT = 14,
  VT_CMD_DOWN = 15,
  VT_CMD_DUMPOBJ = 16,
  VT_CMD_EXEC = 17,
  VT_CMD_EDIT = 18,
  VT_CMD_ENV = 19,
  VT_CMD_ERRORCOUNT = 20,
  VT_CMD_EXIT = 21,
  VT_CMD_EXITIFNOERROR = 22,
  VT_CMD_EXPECTVALUE = 23,
  VT_CMD_EXPECTERROR = 24,
  VT_CMD_FILEOUT = 25,
  VT_CMD_FILEFORMAT = 26,
  VT_CMD_FRAME = 27,
  VT_CMD_FR_CLS = 28,
  VT_CMD_FR_1 = 29,
  VT_CMD_TWKTRACE = 30,
  VT_CMD_HELP = 31,
  VT_CMD_HIERARCHY = 32,
  VT_CMD_HISTORY = 33,
  VT_CMD_IFERROR = 34,
  VT_CMD_IFERR = 35,
  VT_CMD_IFERR_LIST = 36,
  VT_CMD_IFERR_CLEAR = 37,
  VT_CMD_IMPLEMENTORS = 38,
  VT_CMD_INPUT = 39,
  VT_CMD_INTERP = 40,
  VT_CMD_INTERPENV = 41,
  VT_CMD_INSPECT = 42,
  VT_CMD_KILL = 43,
  VT_CMD_LEVEL = 44,
  VT_CMD_LIMIT = 45,
  VT_CMD_LITERALS = 46,
  VT_CMD_LIST = 47,
  VT_CMD_LISTW = 48,
  VT_CMD_LOADUA = 49,
  VT_CMD_LOGIN = 50,
  VT_CMD_LOGOUT = 51,
  VT_CMD_LOGOUTIFLOGGEDIN = 52,
  VT_CMD_LOOKUP = 53,
  VT_CMD_METHOD = 54,
  VT_CMD_NBRUN = 55,
  VT_CMD_NBRESULT = 56,
  VT_CMD_OBJECT = 57,
  VT_CMD_OBJ1 = 58,
  VT_CMD_OBJ2 = 59,
  VT_CMD_OBJ1Z = 60,
  VT_CMD_OBJ2Z = 61,
  VT_CMD_OMIT = 62,
  VT_CMD_OUTPUT = 63,
  VT_CMD_PAUSEFORDEBUG = 64,
  VT_CMD_PKGLOOKUP = 65,
  VT_CMD_POLLFORSIGNAL = 66,
  VT_CMD_PRINTIT = 67,
  VT_CMD_PROTECTMETHODS = 68,
  VT_CMD_UNPROTECTMETHODS = 69,
  VT_CMD_QUIT = 70,
  VT_CMD_RELEASEALL = 71,
  VT_CMD_REMARK = 72,
  VT_CMD_REMOVEALLMETHODS = 73,
  VT_CMD_REMOVEALLCLASSMETHODS = 74,
  VT_CMD_RESUME = 75,
  VT_CMD_RUN = 76,
  VT_CMD_RUNBLOCK = 77,
  VT_CMD_RUNENV = 78,
  VT_CMD_SEND = 79,
  VT_CMD_SENDENV = 80,
  VT_CMD_SENDERS = 81,
  VT_CMD_SET = 82,
  VT_CMD_SHELL = 83,
  VT_CMD_STACK = 84,
  VT_CMD_STK = 85,
  VT_CMD_STACKWAITFORDEBUG = 86,
  VT_CMD_STATUS = 87,
  VT_CMD_STEP = 88,
  VT_CMD_STRINGS = 89,
  VT_CMD_STRINGSIC = 90,
  VT_CMD_SUBCLASSES = 91,
  VT_CMD_SUBHIERARCHY = 92,
  VT_CMD_NBSTEP = 93,
  VT_CMD_SPAWN = 94,
  VT_CMD_TEMPORARY = 95,
  VT_CMD_THREAD = 96,
  VT_CMD_THREADS = 97,
  VT_CMD_TIME = 98,
  VT_CMD_TMETHOD = 99,
  VT_CMD_TFILE = 100,
  VT_CMD_TRCLASSMETHOD = 101,
  VT_CMD_TRFILEOUT = 102,
  VT_CMD_TRIMPLEMENTORS = 103,
  VT_CMD_TRLIST = 104,
  VT_CMD_TRLOOKUP = 105,
  VT_CMD_TRMETHOD = 106,
  VT_CMD_TRREMOVEALLMETHODS = 107,
  VT_CMD_TRREMOVEALLCLASSMETHODS = 108,
  VT_CMD_TRSTRINGS = 109,
  VT_CMD_TRSTRINGSIC = 110,
  VT_CMD_ALLSTACKS = 111,
  VT_CMD_VANTORPAUSEFORDEBUG = 112,
  VT_CMD_VANTORWAITFORDEBUG = 113,
  VT_CMD_UP = 114,
  VT_CMD_WHERE = 115,
  VT_CMD_EXPECTBUG = 116,
};

struct VtCommandRow {
  const char *keyword;
  unsigned code;
  unsigned needsLogin;
  unsigned abbreviatable;
  unsigned minLength;  // shortest accepted form; 0: the whole word only
  unsigned refusedBeforeLogin;
};

// The 113 rows in table order (the ambiguity report and HELP walk them).
extern const VtCommandRow VtCommandTable[];
extern const size_t VtCommandTableSize;
// The words that the parser knows without a row.
extern const VtCommandRow VtCommandExtraRows[];
extern const size_t VtCommandExtraRowsSize;

struct VtParseOutcome {
  enum Kind { CODE, REFUSED, AMBIGUOUS, UNKNOWN } kind = UNKNOWN;
  int code = 0;
  std::string name;  // REFUSED: the keyword to show; AMBIGUOUS: the prefix
};

// The parser's decision for a command word: a code, a refusal before login,
// an ambiguity (with the prefix to report) or no match.  Pure.
VtParseOutcome VtParseWord(std::string_view word, bool loggedIn);

// Where the text of a command with this code ends in line, its word ending
// at start: at the line's end for the commands that take the whole line, at
// and with the first '%' for EXEC, else at the first ';' outside quotes.
// *next is where the next command begins.  Pure.
size_t VtCommandTextEnd(int code, std::string_view line, size_t start, size_t *next);

// "error: command could be any of: " and the rows that begin with prefix.
std::string VtAmbiguityReport(std::string_view prefix);

#endif
