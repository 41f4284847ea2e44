// FILEOUT and TRFILEOUT with their TOFILE: target, FILEFORMAT, TFILE and
// the Tonel reader's look-up.
#include <cctype>
#include <cstdio>
#include <memory>

#include "host_file.h"
#include "host_filename.h"
#include "twk_object.h"
#include "twk_symbols.h"
#include "vt_code.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// The tool's execution flags for the sends that run server code.
constexpr int kExecFlags = 1;

struct FileCloser {
  void operator()(FILE *f) const {
    if (f != nullptr) std::fclose(f);
  }
};

// Where a file-out goes: the TOFILE: file (closed with the target, on
// every way out of the command) or the tool's output.
struct FileOutTarget {
  std::unique_ptr<FILE, FileCloser> file;
  int format = 1;
};

// "utf8" or "8bit" (whole words, any case) into *format; anything else is
// a failed result naming the option and answers false.
bool readFormatWord(int *format, bool required, const char *name) {
  std::string word;
  if (!VtNextWordUntil(required, nullptr, &word)) return false;
  std::string w = word;
  for (char &c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (w == "utf8") {
    *format = 1;
    return true;
  }
  if (w == "8bit") {
    *format = 0;
    return true;
  }
  VtFailedResult(std::string("argument to ") + name + " must be either UTF8 or 8BIT\n");
  return false;
}

void parseTarget(FileOutTarget *target) {
  target->format = VtFileOutFormat();
  std::string word;
  if (!VtNextWordUntil(false, nullptr, &word)) return;
  if (!VtWordIsKeyword(word, "TOFILE:", 1)) {
    VtCommandFailed("Expected TOFILE: for output redirection.\n");
  }
  std::string path;
  VtNextWordUntil(true, nullptr, &path);
  // Names are expanded as INPUT and OUTPUT expand theirs ($NAME, %NAME%).
  char expanded[2048 + 1];
  if (HostExpandFileName(path.c_str(), expanded, sizeof expanded)) path = expanded;
  FILE *f = HostFopenErrno(path.c_str(), "wb", nullptr);
  if (f == nullptr) VtCommandFailed("Can't open the file: " + path + "\n");
  target->file.reset(f);
  if (!VtNextWordUntil(false, nullptr, &word)) return;
  if (!VtWordIsKeyword(word, "FORMAT:", 1)) {
    VtCommandFailed("Expected FORMAT: specifier for fileout\n");
  }
  int format = target->format;
  if (!readFormatWord(&format, true, "FORMAT")) VtRaiseCommandError();
  target->format = format;
}

OopType fileOutHeader(const FileOutTarget &target) {
  std::string header = std::string(target.format == 1 ? "fileformat utf8" : "fileformat 8bit") +
                       "\nset sourcestringclass " + (VtCode().unicode16 ? "Unicode16" : "String") +
                       "\n\n";
  return VtNewText(header);
}

void printAnswer(const FileOutTarget &target, OopType answer) {
  VtPrintStringObject(target.file.get(), answer, target.format == 1);
  VtGiveUp(answer);
}

// Ends the command unless the class has the category.
void checkCategory(OopType cls, OopType category) {
  if (VtInConversion()) return;
  if (VtIsTrue(VtSend(cls, "includesCategory:", {category}))) return;
  OopType described = VtSend(cls, "describe");
  std::string name = VtTextOf(described);
  VtGiveUp(described);
  VtFailedResult("Class " + name + " has no category named " + VtTextOf(category) + "\n");
  VtRaiseCommandError();
}

OopType utf8Flag(const FileOutTarget &target) {
  return target.format == 1 ? VT_OOP_TRUE : VT_OOP_FALSE;
}

// The class side of the trait's file-outs: classTrait of the trait itself,
// as TRLIST and TRLOOKUP use it.
OopType classSideOf(OopType behavior, bool trait) {
  if (trait) return VtSend(behavior, "classTrait");
  OopType meta = TwkFetchClass(behavior);
  VtCheckTwkErr();
  return meta;
}

}  // namespace

void VtFileOutCommand(bool trait) {
  VtCodeState &c = VtCode();
  std::string word;
  VtNextWordUntil(true, nullptr, &word);
  VtWordChoice choice = VtFileOutWordChoice(word, trait);
  if (choice.refusal != nullptr) VtCommandFailed(choice.refusal);
  const unsigned env = trait ? 0 : Vt().compileEnv;
  const char *none = trait ? "No trait has been specified.\n" : "No class has been specified.\n";
  FileOutTarget target;
  switch (choice.kind) {
    case VT_FO_CATEGORY:
    case VT_FO_CLASSCATEGORY: {
      OopType owner = trait ? c.currentTrait : c.currentClass;
      if (owner == OOP_NIL) VtCommandFailed(none);
      std::string name;
      VtReadClassNameWord(true, &name);
      OopType category = VtNewText(name);
      OopType cls = choice.kind == VT_FO_CLASSCATEGORY ? classSideOf(owner, trait) : owner;
      checkCategory(cls, category);
      VtSetSlot(c.currentCategory, category);
      parseTarget(&target);
      OopType header = fileOutHeader(target);
      OopType answer = VtSend(cls, "_vantorFileOutCategory:header:asUtf8:env:",
                              {category, header, utf8Flag(target), VtSmallInt(env)}, kExecFlags);
      VtGiveUp(header);
      printAnswer(target, answer);
      return;
    }
    case VT_FO_CLASS: {
      trait ? VtReadTraitArg(true) : VtReadClassArg(true);
      OopType owner = trait ? c.currentTrait : c.currentClass;
      parseTarget(&target);
      OopType header = fileOutHeader(target);
      OopType answer = VtSend(owner, "_vantorFileoutClass:asUtf8:env:",
                              {header, utf8Flag(target), VtSmallInt(env)}, kExecFlags);
      VtGiveUp(header);
      printAnswer(target, answer);
      return;
    }
    default: {
      OopType owner = trait ? c.currentTrait : c.currentClass;
      std::string selector = word;
      if (choice.kind != VT_FO_SELECTOR) VtReadClassNameWord(true, &selector);
      if (owner == OOP_NIL) VtCommandFailed(none);
      OopType cls = choice.kind == VT_FO_CLASSMETHOD ? classSideOf(owner, trait) : owner;
      OopType sel = VtNewText(selector);
      OopType has = trait ? VtSend(cls, "includesSelector:", {sel})
                          : VtSend(cls, "includesSelector:environmentId:", {sel, VtSmallInt(env)});
      if (!VtIsTrue(has)) VtFailedResult("method not found\n");
      parseTarget(&target);
      OopType header = fileOutHeader(target);
      OopType answer = VtSend(cls, "_vantorFileoutMethod:header:asUtf8:env:",
                              {sel, header, utf8Flag(target), VtSmallInt(env)}, kExecFlags);
      VtGiveUp(header);
      VtGiveUp(sel);
      printAnswer(target, answer);
      return;
    }
  }
}

// The format for the current input's bytes and its file-outs.  Standard
// input on a terminal stays UTF-8 (its bytes are what the terminal sends).
void VtSetFileFormat(int format, bool warn, bool report) {
  VtTool &t = Vt();
  VtCodeState &c = VtCode();
  const char *which = "";
  const char *scope = "";
  if (t.initFilesRunning && t.buffering && t.inDepth > 0) {
    // An initialization file sets the default that standard input's
    // file-outs use afterwards.
    c.formatFile[0] = t.in[0].file;
    c.fileOutFormat[0] = format;
    which = "default";
    report = true;
  }
  VtInFile &e = t.in[t.inDepth];
  if (t.inDepth == 0 && e.interactive && format == 0) {
    if (warn) {
      VtFailedResult("WARNING, cannot change tty stdin/stdout to 8BIT\n");
      VtOut("fileformat 8BIT in effect for INPUT and FILEOUT TOFILE:\n", false);
    }
    t.in[0].filesFormat = 0;
    scope = " for other than stdin";
  } else {
    e.fileFormat = format;
    if (t.inDepth == 0) t.in[0].filesFormat = format;
  }
  if (t.inDepth < 32) {
    c.formatFile[t.inDepth] = e.file;
    c.fileOutFormat[t.inDepth] = format;
  }
  if (report) {
    char text[128];
    std::snprintf(text, sizeof text, "%s fileformat is now %s%s\n", which,
                  format == 1 ? "utf8" : "8bit", scope);
    VtOut(text, false);
  }
}

void VtFileFormatCommand() {
  int format = 1;
  if (!readFormatWord(&format, true, "FILEFORMAT")) return;
  VtSetFileFormat(format, true, false);
}

OopType VtTonelReader() {
  VtCodeState &c = VtCode();
  if (c.sorrelFileReader != OOP_NIL) return c.sorrelFileReader;
  OopType dict = OOP_ILLEGAL;
  OopType assoc = OOP_ILLEGAL;
  TwkSymDictAt(VT_GLOBALS_DICT, "SorrelKernel_tonel", &dict, &assoc);
  VtCheckTwkErr();
  if (dict == OOP_ILLEGAL) {
    VtFailedResult("symbol dictionary SorrelKernel_tonel not found in SystemUser's Globals\n");
    return OOP_NIL;
  }
  OopType reader = OOP_ILLEGAL;
  TwkSymDictAt(dict, "SrVantorTonelReader", &reader, &assoc);
  VtCheckTwkErr();
  VtGiveUp(dict);
  if (reader == OOP_ILLEGAL) {
    VtFailedResult("class SrVantorTonelReader not found in SystemUser's symbolList\n");
    return OOP_NIL;
  }
  bool isClass = TwkIsKindOf(reader, VT_CLS_CLASS);
  VtCheckTwkErr();
  if (!isClass) {
    VtFailedResult("'SrVantorTonelReader' does not resolve to a Class\n");
    return OOP_NIL;
  }
  // Only a reader that was found is kept: a failed look-up is tried again
  // by the next TFILE or TMETHOD.
  VtSetSlot(c.sorrelFileReader, reader);
  return reader;
}

void VtTonelFileCommand() {
  std::string path;
  VtNextWordUntil(true, nullptr, &path);
  OopType reader = VtTonelReader();
  OopType name = VtNewText(path);
  OopType answer = VtSend(reader, "vantorReadTonelFile:", {name}, kExecFlags + 1);
  VtGiveUp(name);
  VtGiveUp(answer);
  VtTrueResult();
}
