// The NRS record: defaults, setters and the cached local-node answer.
#include <cstring>

#include "net_local_node.h"
#include "nrs.h"
#include "utl_string.h"

// Resets every field but the body (NrsInit clears that too) and marks each field as defaulted. The
// default node "::1" is marked local without a lookup.
void NrsSetDefaults(NrsRecord *rec, uint32_t resourceType) {
  UtlStrlcpy(rec->node, "::1", sizeof rec->node);
  rec->nodeIsLocal = 1;
  rec->hostUser[0] = '\0';
  rec->hostPassword[0] = '\0';
  UtlStrlcpy(rec->nexilName, NRS_DEFAULT_NEXIL, sizeof rec->nexilName);
  rec->directory[0] = '\0';
  rec->logFile[0] = '\0';
  rec->hostId = 0;
  rec->resourceType = resourceType;
  rec->nodeDefaulted = 1;
  rec->hostUserDefaulted = 1;
  rec->hostPasswordDefaulted = 1;
  rec->nexilDefaulted = 1;
  rec->dirDefaulted = 1;
  rec->logDefaulted = 1;
  rec->resourceDefaulted = 1;
  rec->hostIdDefaulted = 1;
}

void NrsInit(NrsRecord *rec) {
  rec->body[0] = '\0';
  NrsSetDefaults(rec, NRS_RES_NONE);
}

int NrsNodeIsLocal(NrsRecord *rec) {
  // -1 means "not yet known": the first call asks NetIsLocalNode and caches the answer in the
  // record.
  if (rec->nodeIsLocal == -1) rec->nodeIsLocal = NetIsLocalNode(rec->node);
  return rec->nodeIsLocal;
}

void NrsSetNode(NrsRecord *rec, const char *text) {
  UtlStrlcpy(rec->node, text, sizeof rec->node);
  rec->nodeDefaulted = 0;
  // Resetting to -1 makes the next NrsNodeIsLocal look the new node up again.
  rec->nodeIsLocal = -1;
}

namespace {

void setField(char *field, size_t size, uint8_t *defaulted, const char *text) {
  // A null or empty text leaves both the field and its defaulted flag unchanged.
  if (text == nullptr || text[0] == '\0') return;
  UtlStrlcpy(field, text, size);
  *defaulted = 0;
}

}  // namespace

void NrsSetNexilName(NrsRecord *rec, const char *text) {
  setField(rec->nexilName, sizeof rec->nexilName, &rec->nexilDefaulted, text);
}

void NrsSetHostUser(NrsRecord *rec, const char *text) {
  setField(rec->hostUser, sizeof rec->hostUser, &rec->hostUserDefaulted, text);
}

void NrsSetDirectory(NrsRecord *rec, const char *text) {
  setField(rec->directory, sizeof rec->directory, &rec->dirDefaulted, text);
}

void NrsSetLogFile(NrsRecord *rec, const char *text) {
  setField(rec->logFile, sizeof rec->logFile, &rec->logDefaulted, text);
}

int NrsIsProtocolWord(const char *word) {
  // The parser calls this for a word that follows the leading "!", and any word not matched here
  // is rejected as a protocol.
  return UtlPartialStrCmp("TCP", word) <= 0 || UtlPartialStrCmp("DEFAULT", word) <= 0;
}
