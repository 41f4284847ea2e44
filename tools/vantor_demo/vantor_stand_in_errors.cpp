// Errors on request: an executed source "error <number> [<argument>...]"
// is answered with an error packet of that number in the session
// process's category, its arguments SmallIntegers, its context a process
// (so that the client keeps a stack).  Numbers 1000..1999 read as compile
// errors and carry the compiler's message.
#include "vantor_stand_in_errors.h"

#include <cstdlib>
#include <sstream>

bool VsErrorForSource(const std::string &source, peer::PeerErrorRecord *err) {
  std::istringstream in(source);
  std::string word;
  long long number = 0;
  if (!(in >> word) || word != "error" || !(in >> number)) {
    return false;
  }
  *err = peer::PeerErrorRecord();
  err->category = 231169;
  err->number = static_cast<int32_t>(number);
  err->context = 0x4a101;  // a GsProcess-like object of the stand-in
  long long arg = 0;
  while (in >> arg) {
    err->args.push_back(static_cast<uint64_t>(arg) * 8 + 2);
  }
  err->reason = "anError";
  err->message = number >= 1000 && number <= 1999
                     ? "undefined symbol  xyz"
                     : "an Error occurred (error " + std::to_string(number) + ")";
  return true;
}
