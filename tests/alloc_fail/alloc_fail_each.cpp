#include "alloc_fail_each.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <typeinfo>

#include "alloc_interpose.h"

namespace alloc_fail_each {

// The places noted of the counting call's allocations, and how many.
constexpr int64_t kPlaces = 4096;
uint64_t gPlaces[kPlaces];

// What one call of the step found, as a child hands it over.
struct Outcome {
  int64_t allocations = 0;
  bool injected = false;
  AllocFailNote note;
  uint64_t places[kPlaces];  // failAt 0 with ownOnly: where each was asked for
};

// The code at place is the client libraries' (this program, or libtwk...).
bool ownPlace(uint64_t place) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(place), &info) == 0 || info.dli_fname == nullptr)
    return false;
  Dl_info self;
  if (dladdr(reinterpret_cast<void *>(&ownPlace), &self) != 0 &&
      strcmp(info.dli_fname, self.dli_fname) == 0) {
    return true;
  }
  const char *base = strrchr(info.dli_fname, '/');
  return strncmp(base != nullptr ? base + 1 : info.dli_fname, "libtwk", 6) == 0;
}

// The call armed at failAt, then (unless an exception left it) its check.
Outcome runOnce(const AllocFailStep &step, int64_t failAt) {
  Outcome o;
  const char *escaped = nullptr;
  if (failAt == 0 && step.ownOnly) AllocFailRecordPlaces(gPlaces, kPlaces);
  AllocFailArm(failAt);
  try {
    step.call();
  } catch (const std::exception &e) {
    o.allocations = AllocFailDisarm();
    escaped = typeid(e).name();
  } catch (...) {
    o.allocations = AllocFailDisarm();
    escaped = "an exception of no standard type";
  }
  if (escaped == nullptr) o.allocations = AllocFailDisarm();
  AllocFailRecordPlaces(nullptr, 0);
  if (failAt == 0 && step.ownOnly) memcpy(o.places, gPlaces, sizeof o.places);
  o.injected = AllocFailInjected();
  if (escaped != nullptr) {
    o.note.set("%s left the call", escaped);
  } else {
    step.check(o.note);
  }
  return o;
}

// runOnce in a child forked for it; a child that hands nothing over (it
// died, or ended inside the call) is noted as such.
Outcome runInChild(const AllocFailStep &step, int64_t failAt) {
  Outcome o;
  int fds[2];
  if (pipe(fds) != 0) {
    o.note.set("pipe failed");
    return o;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    o.note.set("fork failed");
    return o;
  }
  if (pid == 0) {
    close(fds[0]);
    const Outcome found = runOnce(step, failAt);
    const ssize_t n = write(fds[1], &found, sizeof found);
    _exit(n == static_cast<ssize_t>(sizeof found) ? 0 : 1);
  }
  close(fds[1]);
  size_t got = 0;
  auto *bytes = reinterpret_cast<char *>(&o);
  while (got < sizeof o) {
    const ssize_t n = read(fds[0], bytes + got, sizeof o - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof o) {
    o = Outcome();
    o.injected = true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 3) {
      o.note.set("the child handed nothing over (status 0x%x)", status);
    }
  }
  return o;
}

}  // namespace alloc_fail_each

std::string AllocFailEachReport::text() const {
  std::string all;
  for (const std::string &f : faults) all += "\n  " + f;
  return all;
}

AllocFailEachReport AllocFailEach(const AllocFailStep &step, bool inChild) {
  AllocFailEachReport report;
  auto run = [&](int64_t failAt) {
    const alloc_fail_each::Outcome o = inChild ? alloc_fail_each::runInChild(step, failAt)
                                               : alloc_fail_each::runOnce(step, failAt);
    if (!o.note.clean())
      report.faults.push_back("N=" + std::to_string(failAt) + ": " + o.note.text);
    return o;
  };
  const alloc_fail_each::Outcome counted = run(0);
  report.allocations = counted.allocations;
  for (int64_t n = 1; n <= report.allocations; n++) {
    if (step.ownOnly &&
        (n > alloc_fail_each::kPlaces || !alloc_fail_each::ownPlace(counted.places[n - 1]))) {
      continue;
    }
    if (!run(n).injected) break;  // this call made fewer: none is left to fail
  }
  return report;
}
