// VerBanner: gathers what the banner shows about this build, host, time and
// environment, then lays it out.
#include <unistd.h>

#include <ctime>

#include "host_env.h"
#include "host_ident.h"
#include "host_time.h"
#include "host_version.h"

void VerBanner(FILE *stream, const char *program, const char *description, int legalNotice) {
  // Called before the null check, so it runs even when nothing is printed; its answer is asked for
  // again below and stored in facts.dateFormat.
  HostTimeFormat(HOST_TIME_FORMAT_USER);
  // A null program name writes nothing.
  if (program == nullptr) return;

  VerBannerFacts facts;
  facts.versionText = VerVersionString();
  facts.commitText = VerCommitString();
  facts.builtFor = VerBuiltFor();
  HostInfo info;
  HostGetHostInfo(&info);
  facts.cpuCount = info.cpuCount;
  char id[128];
  HostIdString(id, sizeof id);
  facts.hostId = id;
  facts.processor = info.cpuText;
  // Whole megabytes, rounded down: 3,000 KB gives 2.
  facts.memoryMb = info.memoryKb / 1024;
  facts.processId = static_cast<int>(getpid());
  char date[HOST_TIME_STAMP_SIZE];
  facts.date = UtlCtime(static_cast<int64_t>(time(nullptr)), date);
  facts.dateFormat = HostTimeFormat(HOST_TIME_FORMAT_USER);
  static const char *const kShown[] = {"TARNWELL_ALRM_TIME", "TARNWELL_NRS_ALL",
                                       "TARNWELL_GLOBAL_DIR", "TARNWELL_VXMRL_STARTUP_TIMELIMIT",
                                       "TARNWELL_CHILD_LOG_PATTERN"};
  for (const char *name : kShown) {
    char value[1024];
    // Only names for which HostGetEnv answers non-zero are listed, in kShown's order.
    if (HostGetEnv(name, value, sizeof value)) facts.variables.emplace_back(name, value);
  }
  // Every fact is gathered before anything is written.
  VerBannerWrite(stream, program, description, legalNotice, facts);
}
