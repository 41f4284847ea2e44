// How the libraries identify themselves: the version texts, the protocol
// number, the numbered version parameters that the session process asks for,
// and the boxed banner that programs print at start-up.
#ifndef TW_HOST_VERSION_H
#define TW_HOST_VERSION_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

constexpr size_t VER_PARAM_TEXT_SIZE = 300;

// Result of VerGetVersionParam.  Before the lookup isText is 1, intValue 0
// and text empty.
struct VerParam {
  uint32_t isText;  // 1 text, 0 number
  int32_t intValue;
  char text[VER_PARAM_TEXT_SIZE];
};

// "4.0.0.a8".
const char *VerVersionNumber();
// The version number, ", " and the build identification (date and branch).
const char *VerVersionString();
// The build identification alone (parameter 3).
const char *VerBuildId();
// The build's time and revision identifier (COMMIT line, parameter 13).
const char *VerCommitString();
int VerProtocolNumber();
// "Linux x86-64" ("Linux x86" in the x86 build): banner and parameter 2.
const char *VerBuiltFor();
// The first eight hexadecimal digits of the build revision as a number.
uint32_t VerRevisionWord();

// Fills *out with parameter number (0-15) and answers 1.  Answers 0 for
// number 4, for a number outside 0-15 (the number comes from the session
// process) and when the host information or host name cannot be had.
int VerGetVersionParam(int number, VerParam *out);

// Prints the banner on stream; nothing with a null program name.  The
// caller closes the box with VerEndEdge.  legalNotice adds the legal block.
void VerBanner(FILE *stream, const char *program, const char *description, int legalNotice);
// "|", 80 underscores, "|", newline; flushes the stream.
void VerEndEdge(FILE *stream);
// "<program> 4.0.0.a8 COMMIT: <build revision text>".
void VerDashVPrint(FILE *stream, const char *program);

// Everything the banner shows that comes from the build, the host, the clock
// and the environment.  VerBanner gathers it; the layout is separate so that
// it can be checked against fixed values.
struct VerBannerFacts {
  std::string versionText;
  std::string commitText;
  std::string builtFor;
  int cpuCount = 0;
  std::string hostId;
  std::string processor;
  int64_t memoryMb = 0;
  int processId = 0;
  std::string date;                                            // the current time in time format 1
  std::string dateFormat;                                      // time format 1
  std::vector<std::pair<std::string, std::string>> variables;  // set ones, in order
};

void VerBannerWrite(FILE *stream, const char *program, const char *description, int legalNotice,
                    const VerBannerFacts &facts);

#endif
