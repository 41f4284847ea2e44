// Printing an NRS record: the launcher form (every field that was given) and
// the compact form (what is local or default left out).
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host_env.h"
#include "host_error.h"
#include "nrs.h"
#include "utl_string.h"

namespace {

// Indexed by resource type, so the order must follow the NRS_RES_ values. Slot 0 is empty, and
// NrsFormat checks the range FILE..FORK before indexing.
constexpr const char *kResourceWords[] = {nullptr,  "#file", "#monitor", "#server", "#task",
                                          "#spawn", "#cmd",  "#dbf",     "#fork"};

// Bounded appends into the output; the first that does not fit fails the print.
class Out {
 public:
  Out(char *buf, size_t size) : buf_(buf), size_(size), len_(0) {}
  // Text fits only while len_ + n stays below size_, leaving room for the terminator; the copy
  // includes the NUL.
  bool put(const char *text) {
    size_t n = std::strlen(text);
    if (len_ + n >= size_) return false;
    std::memcpy(buf_ + len_, text, n + 1);
    len_ += n;
    return true;
  }
  // NrsAppendEscaped appends at the buffer's NUL and may add "^" characters, so len_ is measured
  // again afterwards.
  bool escaped(const char *text) {
    if (!NrsAppendEscaped(buf_, size_, text)) return false;
    len_ = std::strlen(buf_);
    return true;
  }
  size_t length() const { return len_; }

 private:
  char *buf_;
  size_t size_;
  size_t len_;
};

bool escapes(char c) {
  // Each of these characters gets a "^" in front of it when written into an NRS.
  return c != '\0' && std::strchr("\t\n !#$@^~", c) != nullptr;
}

}  // namespace

// The first pass only counts, with two bytes for each escaped character, so nothing is written
// unless the whole text and its NUL fit. Appending "a b" to an empty out of size 5 needs 4 bytes
// and gives "a^ b".
int NrsAppendEscaped(char *out, size_t outSize, const char *text) {
  size_t len = strnlen(out, outSize);
  if (len >= outSize) return 0;
  size_t need = len;
  for (const char *p = text; *p != '\0'; ++p) need += escapes(*p) ? 2 : 1;
  if (need >= outSize) return 0;
  char *q = out + len;
  for (const char *p = text; *p != '\0'; ++p) {
    if (escapes(*p)) *q++ = '^';
    *q++ = *p;
  }
  *q = '\0';
  return 1;
}

int NrsFormat(int compact, NrsRecord *rec, char *out, size_t outSize, char *errText) {
  auto tooLarge = [&]() {
    if (outSize > 0) out[0] = '\0';
    HostAppendErrText(errText, "Result is too large.");
    return 0;
  };
  if (outSize < 2) return tooLarge();
  out[0] = '\0';
  Out o(out, outSize);
  o.put("!");
  // The launcher form writes "~N" only for a host id that was given and is not 0.
  if (!compact && !rec->hostIdDefaulted && rec->hostId != 0) {
    char id[32];
    snprintf(id, sizeof id, "~%" PRIu64, rec->hostId);
    if (!o.put(id)) return tooLarge();
  }
  // The launcher form always names the node, writing "::1" for an empty one. The compact form
  // names only a node that is set and not local.
  if (!compact && !rec->nodeDefaulted) {
    if (!o.put("@") || !o.escaped(rec->node[0] == '\0' ? "::1" : rec->node)) return tooLarge();
  } else if (rec->node[0] != '\0' && !NrsNodeIsLocal(rec)) {
    if (!o.put("@") || !o.escaped(rec->node)) return tooLarge();
  }
  const bool compactDbf = compact && rec->resourceType == NRS_RES_DBF;
  // The built-in launcher name is written only in the launcher form, and only when it was set
  // explicitly. The compact dbf form leaves out the launcher, the directory and the log.
  if (rec->nexilName[0] != '\0' && !compactDbf) {
    bool isDefault = std::strcmp(rec->nexilName, NRS_DEFAULT_NEXIL) == 0;
    if (!isDefault || (!rec->nexilDefaulted && !compact)) {
      if (!o.put("#nexil:") || !o.escaped(rec->nexilName)) return tooLarge();
    }
  }
  if (rec->directory[0] != '\0' && !compactDbf) {
    if (!o.put("#dir:") || !o.escaped(rec->directory)) return tooLarge();
  }
  if (rec->logFile[0] != '\0' && !compactDbf) {
    if (!o.put("#log:") || !o.escaped(rec->logFile)) return tooLarge();
  }
  // The type is checked only after the header fields were written, so the partial text is cleared
  // here.
  if (rec->resourceType < NRS_RES_FILE || rec->resourceType > NRS_RES_FORK) {
    out[0] = '\0';
    HostAppendErrText(errText, "The resource type is unknown.");
    return 0;
  }
  // The compact form drops "#task", the type that NrsExpandToText starts from.
  if (rec->resourceType != NRS_RES_TASK || !compact) {
    if (!o.put(kResourceWords[rec->resourceType])) return tooLarge();
  }
  if (rec->body[0] != '\0') {
    // There must be room for the body plus a possible separating "!".
    if (o.length() + std::strlen(rec->body) + 1 >= outSize) return tooLarge();
    // A "!" separates the body unless the output already ends in one, as it does when no header
    // item was written.
    if (out[o.length() - 1] != '!') o.put("!");
    if (!o.put(rec->body)) return tooLarge();
  }
  // Output that is nothing but the leading "!" is returned as an empty string.
  if (std::strcmp(out, "!") == 0) out[0] = '\0';
  return 1;
}

int NrsToText(NrsRecord *rec, char *out, size_t outSize, char *errText) {
  return NrsFormat(0, rec, out, outSize, errText);
}

int NrsExpandToText(const char *text, char *out, size_t outSize, char *errText) {
  if (outSize > 0) out[0] = '\0';
  // An empty or null text gives an empty result and succeeds.
  if (text == nullptr || text[0] == '\0') return 1;
  NrsRecord rec;
  NrsInit(&rec);
  NrsSetDefaults(&rec, NRS_RES_TASK);
  char parseErr[HOST_ERRTEXT_SIZE] = "";
  if (!NrsParse(1, text, &rec, parseErr)) {
    char msg[HOST_ERRTEXT_SIZE];
    snprintf(msg, sizeof msg, "A parse error occurred before printing: %s", parseErr);
    HostAppendErrText(errText, msg);
    return 0;
  }
  return NrsFormat(1, &rec, out, outSize, errText);
}

int NrsDefaultNexilName(char *out, size_t size) {
  if (size > 0) out[0] = '\0';
  NrsRecord rec;
  NrsInit(&rec);
  char errText[HOST_ERRTEXT_SIZE] = "";
  // Only the TARNWELL_NRS_ALL defaults decide the name here, and errors in parsing them are not
  // reported. The result is 0 when the name is the built-in default or does not fit in size.
  NrsApplyEnvDefaults(NRS_RES_DBF, &rec, errText, 1);
  if (std::strcmp(rec.nexilName, NRS_DEFAULT_NEXIL) == 0 || std::strlen(rec.nexilName) >= size) {
    return 0;
  }
  UtlStrlcpy(out, rec.nexilName, size);
  return 1;
}
