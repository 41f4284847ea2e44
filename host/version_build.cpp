// The build identification texts.  The revision and branch come from the
// source tree when the library was built (tw_build_revision.h, made by every
// build); __DATE__/__TIME__ stamp the build itself.
#include "host_version.h"

#include <cstdio>
#include <cstdlib>

#include "tw_build_revision.h"

namespace {

const char *revisionText() {
  return TW_BUILD_REVISION[0] != '\0' ? TW_BUILD_REVISION : "unknown";
}
const char *branchText() {
  return TW_BUILD_BRANCH[0] != '\0' ? TW_BUILD_BRANCH : "unknown";
}

// Room for a branch or revision name of any length git allows in practice.
struct BuildText {
  char text[512];
};

}  // namespace

const char *VerVersionNumber() {
  return TW_VERSION_TEXT;
}

// The texts are made once, into static arrays rather than the heap: they
// head trace files, which may first open while memory has run out.
const char *VerBuildId() {
  static const BuildText text = [] {
    BuildText t;
    snprintf(t.text, sizeof t.text, "%s (%s)", __DATE__, branchText());
    return t;
  }();
  return text.text;
}

const char *VerVersionString() {
  static const BuildText text = [] {
    BuildText t;
    snprintf(t.text, sizeof t.text, "%s, %s", TW_VERSION_TEXT, VerBuildId());
    return t;
  }();
  return text.text;
}

const char *VerCommitString() {
  static const BuildText text = [] {
    BuildText t;
    snprintf(t.text, sizeof t.text, "%s %s %s", __DATE__, __TIME__, revisionText());
    return t;
  }();
  return text.text;
}

// Parameter 15: the first eight hexadecimal digits of the revision, as a
// number printed "%08x" (0 when the revision is unknown).
uint32_t VerRevisionWord() {
  char head[9] = {};
  const char *rev = TW_BUILD_REVISION;
  for (int i = 0; i < 8 && rev[i] != '\0'; ++i) head[i] = rev[i];
  return static_cast<uint32_t>(strtoul(head, nullptr, 16));
}

int VerProtocolNumber() {
  return 37000;
}
