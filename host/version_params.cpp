// The numbered version parameters answered to the session process.
#include "host_version.h"

#include <unistd.h>

#include <cstdio>

#include "host_ident.h"
#include "utl_string.h"

namespace {

#if TW_BITS == 32
// TW_BITS selects the names at compile time: 32 gives the x86 pair, any other value the x86-64
// pair.
constexpr const char *kArchName = "x86";
constexpr const char *kBuiltFor = "Linux x86";
#else
constexpr const char *kArchName = "x86-64";
constexpr const char *kBuiltFor = "Linux x86-64";
#endif

// Highest parameter number; 0 through 15 are valid.
constexpr int kMaxParam = 15;

void setText(VerParam *out, const char *text) {
  UtlStrlcpy(out->text, text, sizeof out->text);
}

}  // namespace

const char *VerBuiltFor() {
  return kBuiltFor;
}

int VerGetVersionParam(int number, VerParam *out) {
  // Out is reset first, so every answer of 0 leaves an empty text, isText 1 and intValue 0.
  out->isText = 1;
  out->intValue = 0;
  out->text[0] = '\0';
  // The number arrives from the session process: refuse what is not a
  // parameter before it selects anything.
  if (number < 0 || number > kMaxParam) return 0;

  HostInfo info;
  switch (number) {
    case 0:
    case 8:
    case 9:
    case 10:
      if (!HostGetHostInfo(&info)) return 0;
      // For example, number 9 stores info.osVersion, and 10 falls through to info.osBuild.
      setText(out, number == 0   ? info.cpuKind
                   : number == 8 ? info.osName
                   : number == 9 ? info.osVersion
                                 : info.osBuild);
      return 1;
    case 1:
      setText(out, kArchName);
      return 1;
    case 2:
      setText(out, kBuiltFor);
      return 1;
    case 3:
      setText(out, VerBuildId());
      return 1;
    case 4:
      // Parameter 4 answers 0 with out left empty.
      return 0;
    case 5:
    case 6:
      setText(out, VerVersionNumber());
      return 1;
    case 7:
      // The host name goes straight into out->text, and the answer is HostGetHostName's own.
      return HostGetHostName(out->text, sizeof out->text);
    case 11:
      // Integer answers clear isText and leave the text empty.
      out->isText = 0;
      out->intValue = static_cast<int32_t>(getpid());
      return 1;
    case 12:
      out->isText = 0;
      out->intValue = HostNumCpus();
      return 1;
    case 13:
      setText(out, VerCommitString());
      return 1;
    case 14:
      setText(out, "release");
      return 1;
    case 15:
      // A revision word of 0x1a2b prints as "00001a2b".
      snprintf(out->text, sizeof out->text, "%08x", VerRevisionWord());
      return 1;
    default:
      return 0;
  }
}
