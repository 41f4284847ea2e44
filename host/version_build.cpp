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

}  // namespace

const char *VerVersionNumber() {
  return TW_VERSION_TEXT;
}

const char *VerBuildId() {
  static const std::string text = std::string(__DATE__) + " (" + branchText() + ")";
  return text.c_str();
}

const char *VerVersionString() {
  static const std::string text = std::string(TW_VERSION_TEXT) + ", " + VerBuildId();
  return text.c_str();
}

const char *VerCommitString() {
  static const std::string text = std::string(__DATE__) + " " + __TIME__ + " " + revisionText();
  return text.c_str();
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
