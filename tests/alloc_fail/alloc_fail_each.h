// Each allocation of one short call failing in turn: the call runs once
// with nothing failing, to count its allocations, then once for each of
// them with that one failing (1 the first).  Cheaper than the runs of
// alloc_fail_run.h, which fork children for a whole session's sequence:
// for the exports that need no session process.
#ifndef TW_TESTS_ALLOC_FAIL_EACH_H
#define TW_TESTS_ALLOC_FAIL_EACH_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "alloc_fail_run.h"

struct AllocFailStep {
  // The call, run with the counter armed around it and nothing else.
  std::function<void()> call;
  // Run after each call with the counter disarmed: notes what is wrong
  // with what the call answered (AllocFailInjected tells whether its
  // allocation failed) and puts back what the next call needs.
  std::function<void(AllocFailNote &)> check;
  // Only the allocations that the client libraries' code asks for (this
  // program's own, or a libtwk library's) fail, for calls whose system
  // libraries make hundreds of their own (Kerberos, say).
  bool ownOnly = false;
};

struct AllocFailEachReport {
  int64_t allocations = 0;  // made by the call with nothing failing
  // One "N=<n>: <what>" each (N=0: the call with nothing failing); empty
  // when every call answered as its check wants and no exception left any.
  std::vector<std::string> faults;
  std::string text() const;  // the faults, a line each
};

// inChild: each call in a child of its own, forked from this process, for
// calls that change the process for good (a library loaded, a once-only
// text made).  A child that ends through the libraries' stop for memory
// that cannot fail (UtlMalloc's, exit status 3) is not a fault.
AllocFailEachReport AllocFailEach(const AllocFailStep &step, bool inChild = false);

#endif
