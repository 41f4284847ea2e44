// Reading a launcher's listing: "SIZE", blanks, the total size n counted from
// the first character, blanks, then entries of NUL-terminated fields.  Pure
// functions over the collected text; nothing is read past the text or the
// size it announces, whichever ends first.
#include <cstdlib>
#include <cstring>
#include <string>

#include "net_service.h"
#include "utl_string.h"

namespace {

class ListingReader {
 public:
  ListingReader(const char *text, size_t length) : text_(text), limit_(length) {}

  // Finds "SIZE" and its size; positions at the first entry.  0 without "SIZE".
  bool header() {
    if (limit_ < 4 || std::memcmp(text_, "SIZE", 4) != 0) return false;
    size_t p = 4;
    while (p < limit_ && text_[p] == ' ') ++p;
    uint64_t size = 0;
    while (p < limit_ && text_[p] >= '0' && text_[p] <= '9' && size < (1ull << 48)) {
      size = size * 10 + static_cast<uint64_t>(text_[p] - '0');
      ++p;
    }
    while (p < limit_ && text_[p] == ' ') ++p;
    if (size < limit_) limit_ = static_cast<size_t>(size);
    pos_ = p;
    return true;
  }

  // An entry begins here (the listing ends at a NUL or at its end).
  bool entryAhead() const { return pos_ < limit_ && text_[pos_] != '\0'; }

  // The next NUL-terminated field; it must start inside the limit and end
  // inside the text.
  bool field(const char **start, size_t *length) {
    if (pos_ >= limit_) return false;
    const void *nul = std::memchr(text_ + pos_, '\0', limit_ - pos_);
    if (nul == nullptr) return false;
    *start = text_ + pos_;
    *length = static_cast<size_t>(static_cast<const char *>(nul) - *start);
    pos_ += *length + 1;
    return true;
  }

  // Moves to the end of the current entry when it was incomplete.
  void toEnd() { pos_ = limit_; }

 private:
  const char *text_;
  size_t limit_;
  size_t pos_ = 0;
};

void copyText(char *out, size_t size, const char *text, size_t length) {
  if (length >= size) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// Reads one entry's fields after its name; answers its status byte, or -1
// when the entry is incomplete.
int readEntry(ListingReader &r, NetServiceEntry *entry) {
  const char *f;
  size_t n;
  if (!r.field(&f, &n) || n < 2) return -1;
  const int status = static_cast<uint8_t>(f[0]);
  entry->kind = static_cast<uint8_t>(f[1]);
  std::string digits(f + 2, n - 2);
  entry->setPort(static_cast<uint16_t>(std::strtoul(digits.c_str(), nullptr, 10)));
  if (!r.field(&f, &n)) return -1;
  entry->processId = static_cast<int32_t>(std::strtol(std::string(f, n).c_str(), nullptr, 10));
  if (!r.field(&f, &n)) return -1;
  entry->id = std::strtoull(std::string(f, n).c_str(), nullptr, 10);
  char *texts[3] = {entry->text1, entry->text2, entry->text3};
  const size_t sizes[3] = {sizeof entry->text1, sizeof entry->text2, sizeof entry->text3};
  for (int i = 0; i < 3; ++i) {
    if (!r.field(&f, &n)) return -1;
    copyText(texts[i], sizes[i], f, n);
  }
  for (char *&s : entry->strings) {
    if (!r.field(&f, &n)) return -1;
    NetSetString(&s, f, n);
  }
  return status;
}

}  // namespace

int NetParseServiceEntry(const char *text, size_t length, NetServiceEntry *entry) {
  ListingReader r(text, length);
  if (!r.header()) return NET_SERVICE_NOT_FOUND;
  const char *f;
  size_t n;
  if (!r.field(&f, &n)) return NET_SERVICE_NOT_FOUND;  // the name, already known
  int status = readEntry(r, entry);
  return status < 0 ? NET_SERVICE_NOT_FOUND : status;
}

int NetParseServiceList(const char *text, size_t length, const char *node, uint64_t hostId,
                        const char *peerAddress, NetServiceCallback callback, void *arg) {
  ListingReader r(text, length);
  if (!r.header()) return -1;
  int reported = 0;
  NetServiceEntry entry{};
  entry.name = nullptr;
  for (char *&s : entry.strings) s = nullptr;
  entry.reset();
  while (r.entryAhead()) {
    entry.reset();
    NetCopyHostName(entry.node, node != nullptr && node[0] != '\0' ? node : "localhost");
    entry.hostId = hostId;
    if (peerAddress != nullptr)
      UtlStrlcpy(entry.peerAddress, peerAddress, sizeof entry.peerAddress);
    const char *f;
    size_t n;
    if (!r.field(&f, &n)) break;
    NetSetString(&entry.name, f, n);
    int status = readEntry(r, &entry);
    if (status < 0) break;
    if ((status & NET_SERVICE_RUNNING) != 0 || status == 3) {
      ++reported;
      int goOn = callback != nullptr ? callback(reported, entry.name, status, &entry, arg) : 1;
      if (goOn == 0) break;
    }
    entry.freeStrings();
  }
  entry.freeStrings();
  return reported;
}
