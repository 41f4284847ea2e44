// Objects on the command line and on the screen: number readers, object
// specifications, the tool's named values (DEFINE), the object display and
// its settings, and the settings that SET changes and STATUS shows.
#ifndef TW_VT_OBJECTS_H
#define TW_VT_OBJECTS_H

#include <cstdint>
#include <string>

#include "twk_oop_type.h"
#include "vt_code_session.h"

// ---- number readers (vt_numbers.cpp), pure
// On failure the message is one of the tool's texts ("invalid character in
// integer\n", "The number is too big.\n", ...).
bool VtParseUnsignedInt(const std::string &text, uint64_t *value, std::string *message);
bool VtParseSignedInt(const std::string &text, int64_t *value, std::string *message);

// ---- object specifications (vt_objspec.cpp)
enum VtSpecKind {
  VT_SPEC_EXISTING = 0,
  VT_SPEC_INSTANCE_OF = 1,
  VT_SPEC_CREATED = 2,
  VT_SPEC_KIND_OF = 3
};
struct VtObjectSpec {
  OopType object = OOP_ILLEGAL;
  OopType association = OOP_NIL;
  int kind = VT_SPEC_EXISTING;
};
// Reads one specification from the command text; false when none is
// there (required: "Parameter in command is missing.").
bool VtParseObjectSpec(bool required, VtObjectSpec *spec);
// A String of the session process made from command-line text.
OopType VtNewString(const std::string &text, bool utf8);
// The object a name denotes in the symbol list (or an "@n" number), or
// OOP_ILLEGAL.  The global's association is handed out for the caller to
// give up; with a null association it is given up here.
OopType VtResolveName(const std::string &text, OopType *association);
bool VtCurrentInputIsUtf8();
// VtFailNotFound, VtReadClassNameWord and VtAtLineEnd: vt_code_session.h.

// ---- named values (vt_definitions.cpp)
struct VtDefinition;
VtDefinition *VtFindDefinition(const std::string &name);
OopType VtDefinitionValue(const std::string &name);
// Sets a built-in value (LastResult, CurrentClass, ...), keeping the
// object referenced in the session process.
void VtSetNamedValue(const std::string &name, OopType value);
// The built-in definitions, made afresh (start-up and after a login).
void VtMakeBuiltInDefinitions();
// LastResult: the previous value is given up.
void VtSetLastResult(OopType value);
// Drops every definition, DEFINE's included (the library logged in again:
// their objects belonged to the old session).
void VtForgetDefinitions();
// Clears the browsing context (SET SESSION:, LOGOUT).
void VtClearBrowsingContext();
void VtDefineCommand();

// ---- display settings (vt_display_settings.cpp)
struct VtDisplaySettings {
  int level = 0;
  int64_t byteLimit = 0;
  int64_t lev1ByteLimit = 100;
  int64_t oopLimit = 0;
  int64_t lev2OopLimit = 0;
  bool oops = true;
  bool classOops = false;
  bool names = true;
  int bytesMode = 0;  // 0 text, 1 hex values, 2 decimal values
  bool structMode = false;
  bool oneBased = true;
  bool versionedClassNames = true;
  bool stackTemps = false;
  bool deprecated = true;
  bool origin = true;
  bool pushOnlyOmitted = false;
  bool dumpObjRunning = false;
};
VtDisplaySettings &VtDisplay();
void VtDisplayOptionCommand(bool display);  // DISPLAY, OMIT
void VtLevelCommand();
void VtLimitCommand();

// ---- the display (vt_display.cpp, vt_display_bytes.cpp)
using VtPrinter = void (*)(const std::string &);
void VtStandardPrinter(const std::string &text);
extern int64_t vtOutputColumn;
struct VtDisplayParams {
  VtPrinter printer = VtStandardPrinter;
  int level = 0;
  int indent = 1;
  bool showHeader = true;
  int bytesMode = 0;
  bool limitText = true;
  std::string prefix;
  bool oneBased = true;
  bool serverCalls = true;
  bool componentStyle = false;
};
void VtDisplayObject(OopType object, const VtDisplayParams &p);
// Shows an execution's result as the tool does after RUN and its family:
// at the LEVEL setting, or at the given level when it is 0 or more.
void VtDisplayResult(OopType object, int level = -1);
// A display is never marked as an execution: its calls answer normally
// under a break, so an interrupt stays pending and is honoured here, at the
// next object, line or chunk.
void VtCheckInterruptForDisplay();
int VtBytesPerWordOf(OopType answer);
void VtDisplayByteObject(OopType object, const VtDisplayParams &p, int byteMode, bool component);
void VtDisplayWords(OopType object, const VtDisplayParams &p, int bytesPerWord, bool component);
// Pure line makers of the byte and word dumps (one line each, no newline
// inside except the head's).
std::string VtByteValuesLine(const uint8_t *bytes, size_t count, const std::string &head,
                             int64_t firstOffset, bool firstLineTail, int byteMode);
std::string VtWordLine(const uint8_t *bytes, size_t count, int bytesPerWord,
                       const std::string &head, int64_t firstIndex, int bytesMode);
std::string VtDumpLineHead(const std::string &prefix, int indent);
// Text of a String of the session process (whole, through UTF-8).
std::string VtFetchText(OopType string);
void VtObjectCommand(int code);
void VtInspectCommand();
void VtDumpObjCommand();
// The commands above by their codes; false for any other code.
bool VtDispatchObjectCommand(int code);

// ---- SET's further rows and STATUS (vt_set_settings.cpp, vt_status.cpp)
struct VtToolSettings {
  int stackPad = 45;
  bool singleColumn = false;
  bool autoStackSave = false;
  bool autoStackSaveKnown = false;
  bool sessionInit = true;
  // The source string class is the code commands' (VtCode().unicode16);
  // this says whether SET gave it.
  bool sourceStringClassSet = false;
  std::string transactionMode = "autoBegin";
  bool autoResultCheckEnv = false;
};
VtToolSettings &VtSettings();
// SET's rows beyond the login rows; false: not one of them.
bool VtSetSettingOption(const std::string &key, const std::string &word, std::string (*value)());
void VtStatusCommand();
// After a login (vt_session_settings.cpp); alreadyRan: the session process
// ran the session's initialisation itself.
void VtApplySessionSettings(bool alreadyRan);

#endif
