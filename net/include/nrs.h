// Network resource strings (NRS): the text that names a resource on a node of
// the network (a repository server, a session-process service, a command for
// the launcher, a file), its parsed record, the environment expansion, the
// defaults from TARNWELL_NRS_ALL and the two printed forms.
//
//   "!" [protocol] ["~" host id] ["@" node] { "#" keyword [":" value] } "!" body
//
// or a body alone.  Nothing here does I/O except reading environment
// variables and, when a node's locality is needed, the local-node test.
//
// Every function that can fail answers 1 or 0 and appends its message to the
// caller's error text, a HOST_ERRTEXT_SIZE buffer (HostAppendErrText joins
// messages with "; ").  A failed parse leaves the record partly filled.
#ifndef TW_NET_NRS_H
#define TW_NET_NRS_H

#include <cstddef>
#include <cstdint>

enum : uint32_t {
  NRS_RES_NONE = 0,
  NRS_RES_FILE = 1,
  NRS_RES_MONITOR = 2,
  NRS_RES_SERVER = 3,
  NRS_RES_TASK = 4,
  NRS_RES_SPAWN = 5,
  NRS_RES_CMD = 6,
  NRS_RES_DBF = 7,
  NRS_RES_FORK = 8,
};

constexpr size_t NRS_NAME_SIZE = 257;   // node, host user and password, launcher name
constexpr size_t NRS_PATH_SIZE = 2049;  // directory and log file
constexpr size_t NRS_BODY_SIZE = 5120;
// Work text of the environment expansion; an expanded NRS is shorter.
constexpr size_t NRS_EXPAND_SIZE = 2048;
constexpr const char *NRS_DEFAULT_NEXIL = "tw64xil";

// Owned by its caller, usually a local variable (about 13 KB).
struct NrsRecord {
  uint64_t hostId;        // after "~"; 0 when none
  uint32_t resourceType;  // NRS_RES_*
  int32_t nodeIsLocal;    // cached local-node answer for node: 1, 0, -1 not yet known
  uint8_t nodeDefaulted;
  uint8_t hostUserDefaulted;
  uint8_t hostPasswordDefaulted;
  uint8_t nexilDefaulted;
  uint8_t dirDefaulted;
  uint8_t logDefaulted;
  uint8_t resourceDefaulted;
  uint8_t hostIdDefaulted;
  char node[NRS_NAME_SIZE];
  char hostUser[NRS_NAME_SIZE];      // set by the login, never parsed or printed
  char hostPassword[NRS_NAME_SIZE];  // set by the login, never parsed or printed
  char nexilName[NRS_NAME_SIZE];     // launcher service name or port number
  char directory[NRS_PATH_SIZE];
  char logFile[NRS_PATH_SIZE];
  char body[NRS_BODY_SIZE];
};

// Empties the body and applies the defaults with resource type 0.
void NrsInit(NrsRecord *rec);
// node "::1" (local), launcher "tw64xil", other texts empty, host id 0, the
// given type, every defaulted flag 1.  The body is left alone.
void NrsSetDefaults(NrsRecord *rec, uint32_t resourceType);

// Parses text over whatever rec holds.  takeBody 0 takes only the part
// before the body (used for the defaults).
int NrsParse(int takeBody, const char *text, NrsRecord *rec, char *errText);
// NrsSetDefaults, then (useEnv non-zero) TARNWELL_NRS_ALL parsed over them.
int NrsApplyEnvDefaults(uint32_t resourceType, NrsRecord *rec, char *errText, int useEnv);
// How every NRS of the system is read: the defaults, then the text with its body.
int NrsParseWithDefaults(const char *text, uint32_t resourceType, NrsRecord *rec, char *errText,
                         int useEnv);

// Prints rec into out (outSize bytes in all).  compact 0 is the form sent to
// a launcher; compact 1 leaves out what is local or default.  The compact form
// may ask the local-node test (a name lookup) and caches its answer in rec.
int NrsFormat(int compact, NrsRecord *rec, char *out, size_t outSize, char *errText);
int NrsToText(NrsRecord *rec, char *out, size_t outSize, char *errText);
// Parses text over the built-in defaults (type task, no TARNWELL_NRS_ALL) and
// prints the compact form; an empty text gives an empty result.
int NrsExpandToText(const char *text, char *out, size_t outSize, char *errText);
// The launcher name that TARNWELL_NRS_ALL names, when it is not the default
// and fits into size: 1 and the name; else 0 with out emptied (size > 0).
int NrsDefaultNexilName(char *out, size_t size);
// A non-empty text not beginning with "!" gets one in front, cut to size.
void NrsEnsureBang(char *text, size_t size);

// The cached local-node answer for the node, asked and cached when unknown.
int NrsNodeIsLocal(NrsRecord *rec);

// Setters: bounded, always terminated.  NrsSetNode stores even an empty text,
// clears nodeDefaulted and forgets the local-node answer; the other four
// ignore an empty text and otherwise clear their defaulted flag.
void NrsSetNode(NrsRecord *rec, const char *text);
void NrsSetNexilName(NrsRecord *rec, const char *text);
void NrsSetHostUser(NrsRecord *rec, const char *text);
void NrsSetDirectory(NrsRecord *rec, const char *text);
void NrsSetLogFile(NrsRecord *rec, const char *text);

// Non-zero when the word begins with "TCP" or "DEFAULT", in any letter case.
int NrsIsProtocolWord(const char *word);

// Environment expansion of a whole NRS into out (NRS_EXPAND_SIZE bytes):
// "$NAME" and "${NAME}" outside the body, "^" protecting a "$" or "!".
int NrsExpandEnv(const char *text, char *out, char *errText);
// Appends text to out (outSize bytes in all) with "^" before each TAB,
// newline, blank, "!", "#", "$", "@", "^" and "~", so that the parser reads it
// back as one word, unexpanded.  1, or 0 with out unchanged when it does not fit.
int NrsAppendEscaped(char *out, size_t outSize, const char *text);

#endif
