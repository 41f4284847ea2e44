// The tool's named values: eleven built in (the browsing context and the
// last result) and those made with DEFINE.  Newest first.  A value that is
// an object of the session process stays referenced there while a
// definition holds it.  DEFINE's values sit in the session's root holder
// Array at their definition's slot, and the tool gives up its own hold on
// them; without a root holder (a session attached for debugging before its
// first saved stack) they are added to the export set instead.  The
// built-in values are written by the code commands directly and stay in the
// export set, given up through the release queue when replaced.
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
#include "vt_session_data.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

struct VtDefinition {
  std::string name;
  OopType value = OOP_NIL;
  int slot = 0;
  bool userDefined = false;
  bool modifiable = false;
  // The value was added to the export set (no root holder then): it is
  // taken out again when the definition lets it go.
  bool exported = false;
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

// A definition's value as it stands, without making a pending LastText.
OopType currentValue(const VtDefinition &d) {
  if (!d.userDefined && d.name == "LastText") {
    return VtCode().lastText;
  }
  return valueOf(d);
}

bool heldElsewhere(const VtDefinition *except, OopType value) {
  return std::any_of(gDefinitions.begin(), gDefinitions.end(), [&](const VtDefinition &d) {
    return &d != except && currentValue(d) == value;
  });
}

// The current session's root holder, grown with size: to take the index
// slot; nil when the session has none.
OopType rootHolderFor(int slot) {
  VtSessionData *s = VtGetSessionData();
  if (s == nullptr || s->rootHolder == OOP_NIL) {
    return OOP_NIL;
  }
  if (slot > s->rootSize) {
    OopType size = TwkI64ToOop(slot);
    TwkPerform(s->rootHolder, "size:", &size, 1);
    VtCheckTwkErr();
    s->rootSize = slot;
  }
  return s->rootHolder;
}

// A DEFINE'd value: the root holder keeps it, and the tool's own hold goes
// unless another definition still reads the object.  The old value needs
// nothing: its slot is overwritten.
void holdUserValue(VtDefinition &d, OopType old, OopType value) {
  if (d.exported && heldBySession(old) && !heldElsewhere(&d, old)) {
    VtQueueRelease(old);
  }
  d.exported = false;
  if (!heldBySession(value) && !heldBySession(old)) {
    return;
  }
  OopType holder = rootHolderFor(d.slot);
  if (holder == OOP_NIL) {
    if (heldBySession(value)) {
      VtFlushReleases();
      TwkSaveObjs(&value, 1);
      VtCheckTwkErr();
      d.exported = true;
    }
    return;
  }
  TwkStoreOop(holder, d.slot, value);
  VtCheckTwkErr();
  if (heldBySession(value) && !heldElsewhere(&d, value)) {
    VtQueueRelease(value);
  }
}

// A deleted DEFINE'd value leaves the root holder (when the holder is still
// there) or the export set.
void dropUserValue(VtDefinition &d, OopType old) {
  if (!heldBySession(old)) {
    return;
  }
  if (d.exported) {
    if (!heldElsewhere(&d, old)) {
      VtQueueRelease(old);
    }
    return;
  }
  VtSessionData *s = VtGetSessionData();
  if (s == nullptr || s->rootHolder == OOP_NIL || d.slot > s->rootSize) {
    return;
  }
  bool exists = TwkObjExists(s->rootHolder);
  VtCheckTwkErr();
  if (exists) {
    TwkStoreOop(s->rootHolder, d.slot, OOP_NIL);
    VtCheckTwkErr();
  }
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
  if (d.userDefined) {
    holdUserValue(d, old, value);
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

void VtForgetDefinitions() {
  gDefinitions.clear();
  gBuiltInsMade = false;
  gProfileFetched = false;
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
  if (t.loggedIn && t.currentSession != 0) {
    dropUserValue(*it, old);
  }
  gDefinitions.erase(it);
  VtPrintErrorLine(VT_OOP_TRUE, "");
}
