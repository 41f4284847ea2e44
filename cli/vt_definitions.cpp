// The tool's named values: eleven built in (the browsing context and the
// last result) and those made with DEFINE.  Newest first.  A value that is
// an object of the session process stays referenced there while a
// definition holds it; the tool keeps no holder Array in the session, so
// it is added to the session's export set, and taken out again (through
// the release queue) when no definition holds it any more.
#include <algorithm>
#include <cinttypes>
#include <list>

#include "twk_err_jump.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

struct VtDefinition {
  std::string name;
  OopType value = OOP_NIL;
  int slot = 0;
  bool userDefined = false;
  bool modifiable = false;
};

namespace {

constexpr OopType kFirstUserObject = 337665;
constexpr OopType kSystemClass = 76033;

std::list<VtDefinition> gDefinitions;  // front: newest
int gSlotCounter = 1;
bool gProfileFetched = false;
bool gBuiltInsMade = false;

void ensureBuiltIns() {
  if (!gBuiltInsMade) {
    VtMakeBuiltInDefinitions();
  }
}

// The browsing context lives in the code commands' record: the built-in
// definitions of those names read and write it there.
OopType *contextSlot(const std::string &name) {
  VtCodeState &c = VtCode();
  if (name == "CurrentClass") return &c.currentClass;
  if (name == "CurrentTrait") return &c.currentTrait;
  if (name == "CurrentCategory") return &c.currentCategory;
  if (name == "CurrentMethod") return &c.currentMethod;
  if (name == "CurrentTraitMethod") return &c.currentTraitMethod;
  if (name == "CurrentClassOrganizer") return &c.classOrganizer;
  if (name == "LastResult") return &c.lastResult;
  if (name == "SorrelFileReader") return &c.sorrelFileReader;
  return nullptr;
}

OopType valueOf(const VtDefinition &d) {
  if (d.userDefined) {
    return d.value;
  }
  if (d.name == "LastText") {
    return VtLastText();
  }
  OopType *slot = contextSlot(d.name);
  return slot != nullptr ? *slot : d.value;
}

void storeValue(VtDefinition &d, OopType value) {
  OopType *slot = d.userDefined ? nullptr : contextSlot(d.name);
  if (slot != nullptr) {
    *slot = value;
  } else {
    d.value = value;
  }
}

bool heldBySession(OopType oop) {
  return (oop & 7) == 1 && oop >= kFirstUserObject;
}

bool heldElsewhere(const VtDefinition *except, OopType value) {
  return std::any_of(gDefinitions.begin(), gDefinitions.end(),
                     [&](const VtDefinition &d) { return &d != except && d.value == value; });
}

void setValue(VtDefinition &d, OopType value) {
  VtTool &t = Vt();
  OopType old = valueOf(d);
  if (old == value) {
    return;
  }
  storeValue(d, value);
  if (!t.loggedIn || t.currentSession == 0) {
    return;
  }
  if (heldBySession(old) && !heldElsewhere(&d, old)) {
    VtQueueRelease(old);
  }
  if (heldBySession(value)) {
    VtFlushReleases();
    TwkSaveObjs(&value, 1);
    VtCheckTwkErr();
  }
}

VtDefinition &addDefinition(const std::string &name, OopType value, bool user, bool modifiable) {
  VtDefinition *found = VtFindDefinition(name);
  if (found != nullptr) {
    if (!found->modifiable) {
      VtCommandFailed("You may not modify that definition with the DEFINE command\n");
    }
    setValue(*found, value);
    return *found;
  }
  VtDefinition d;
  d.name = name;
  d.slot = ++gSlotCounter;
  d.userDefined = user;
  d.modifiable = modifiable;
  gDefinitions.push_front(d);
  setValue(gDefinitions.front(), value);
  return gDefinitions.front();
}

void fetchProfile() {
  VtTool &t = Vt();
  if (gProfileFetched || !t.loggedIn) {
    return;
  }
  OopType profile = TwkPerform(kSystemClass, "myUserProfile", nullptr, 0);
  VtCheckTwkErr();
  gProfileFetched = true;
  VtSetNamedValue("myUserProfile", profile);
}

std::string valueText(const VtDefinition &d) {
  OopType value = d.name == "ErrorCount" ? TwkI64ToOop(Vt().errorCount) : valueOf(d);
  if (value == OOP_NIL) {
    return "nil\n";
  }
  return std::to_string(value) + "\n";
}

void listDefinitions() {
  ensureBuiltIns();
  fetchProfile();
  size_t longest = 0;
  for (const VtDefinition &d : gDefinitions) {
    longest = std::max(longest, d.name.size());
  }
  int width = static_cast<int>(longest + 3);
  VtWrite("Current definitions are:\n");
  bool previousUser = false;
  for (const VtDefinition &d : gDefinitions) {
    if (Vt().interruptFlag.load() != 0) {
      VtRaiseCommandError();
    }
    if (!d.userDefined && previousUser) {
      VtWrite("------------------------\n");
    }
    previousUser = d.userDefined;
    char head[1100];
    std::snprintf(head, sizeof head, " %-*.*s= ", width, width, d.name.c_str());
    VtWrite(head + valueText(d));
  }
  VtWrite("\n");
}

// DEFINE name spec selector args...: the result of the message send.
OopType sendFromLine(OopType receiver) {
  VtTool &t = Vt();
  std::string selector;
  std::vector<OopType> arguments;
  while (!VtAtLineEnd()) {
    VtNextToken(true);
    std::string part = t.token.text;
    bool keyword = !part.empty() && part.back() == ':';
    bool binary =
        !part.empty() && std::string("+-*/\\<>=~@%|&?,").find(part[0]) != std::string::npos;
    if (!selector.empty() && !keyword) {
      VtCommandFailed("The object specification is illegal.\n");
    }
    selector += part;
    if (keyword || binary) {
      VtObjectSpec arg;
      VtParseObjectSpec(true, &arg);
      arguments.push_back(arg.object);
      if (binary) {
        break;
      }
    } else {
      break;
    }
  }
  OopType result = TwkPerform(receiver, selector.c_str(), arguments.data(),
                              static_cast<int32_t>(arguments.size()));
  VtCheckTwkErr();
  return result;
}

bool isBlankIn(const std::string &name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return VtIsBlank(c); });
}

}  // namespace

VtDefinition *VtFindDefinition(const std::string &name) {
  ensureBuiltIns();
  for (VtDefinition &d : gDefinitions) {
    if (d.name == name) {
      return &d;
    }
  }
  return nullptr;
}

OopType VtDefinitionValue(const std::string &name) {
  if (name == "ErrorCount") {
    return TwkI64ToOop(Vt().errorCount);
  }
  if (name == "myUserProfile") {
    fetchProfile();
  }
  VtDefinition *d = VtFindDefinition(name);
  return d == nullptr ? OOP_NIL : valueOf(*d);
}

void VtSetNamedValue(const std::string &name, OopType value) {
  VtDefinition *d = VtFindDefinition(name);
  if (d == nullptr) {
    addDefinition(name, value, false, false);
  } else {
    setValue(*d, value);
  }
}

void VtSetLastResult(OopType value) {
  VtSetNamedValue("LastResult", value);
}

void VtMakeBuiltInDefinitions() {
  gBuiltInsMade = true;
  gDefinitions.remove_if([](const VtDefinition &d) { return !d.userDefined; });
  gProfileFetched = false;
  static const struct {
    const char *name;
    bool modifiable;
  } kBuiltIn[] = {
      {"myUserProfile", false},        {"LastText", false},       {"LastResult", false},
      {"CurrentClass", false},         {"CurrentTrait", false},   {"CurrentCategory", false},
      {"ErrorCount", false},           {"CurrentMethod", false},  {"CurrentTraitMethod", false},
      {"CurrentClassOrganizer", true}, {"SorrelFileReader", true}};
  for (const auto &b : kBuiltIn) {
    VtDefinition d;
    d.name = b.name;
    d.slot = ++gSlotCounter;
    d.modifiable = b.modifiable;
    gDefinitions.push_front(d);
  }
}

void VtClearBrowsingContext() {
  // The objects belong to the session that is left: nothing is sent.
  for (VtDefinition &d : gDefinitions) {
    if (!d.userDefined) {
      d.value = OOP_NIL;
    }
  }
  VtCodeState &c = VtCode();
  for (OopType *slot : {&c.currentClass, &c.currentTrait, &c.currentCategory, &c.currentMethod,
                        &c.currentTraitMethod, &c.classOrganizer, &c.lastResult,
                        &c.sorrelFileReader, &c.lastText}) {
    *slot = OOP_NIL;
  }
  c.havePendingText = false;
  c.pendingText.clear();
  gProfileFetched = false;
}

void VtDefineCommand() {
  VtTool &t = Vt();
  std::string name;
  if (!VtReadClassNameWord(false, &name)) {
    listDefinitions();
    VtPrintErrorLine(VT_OOP_TRUE, "");
    return;
  }
  if (name.size() > 1023) {
    name.resize(1023);
  }
  VtObjectSpec spec;
  bool haveSpec = VtParseObjectSpec(false, &spec) && spec.kind != VT_SPEC_INSTANCE_OF &&
                  spec.kind != VT_SPEC_KIND_OF;
  if (haveSpec) {
    char first = name[0];
    if (!(first == '_' || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) {
      VtCommandFailed("definition must begin with '_' or a letter(a..z or A..Z)\n");
    }
    if (name.size() > 255) {
      VtCommandFailed("definition name longer than 255 characters\n");
    }
    if (isBlankIn(name)) {
      VtCommandFailed("definition name contains whitespace\n");
    }
    OopType value = spec.object;
    if (!VtAtLineEnd()) {
      value = sendFromLine(spec.object);
      addDefinition(name, value, true, true);
      VtSetLastResult(OOP_NIL);
    } else {
      addDefinition(name, value, true, true);
    }
    VtPrintErrorLine(VT_OOP_TRUE, "");
    return;
  }
  ensureBuiltIns();
  auto it = std::find_if(gDefinitions.begin(), gDefinitions.end(),
                         [&](const VtDefinition &d) { return d.name == name; });
  if (it == gDefinitions.end()) {
    VtCommandFailed("There is no defined variable with that name.\n");
  }
  if (!it->userDefined) {
    VtCommandFailed("You can't delete that definition.\n");
  }
  OopType old = valueOf(*it);
  it->value = OOP_NIL;
  if (t.loggedIn && heldBySession(old) && !heldElsewhere(&*it, old)) {
    VtQueueRelease(old);
  }
  gDefinitions.erase(it);
  VtPrintErrorLine(VT_OOP_TRUE, "");
}
