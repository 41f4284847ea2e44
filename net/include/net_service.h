// What the client asks of launchers besides starting services: the port of a
// service, finding one service, listing all, cleaning a registration, and
// the entries a listing holds.  This host keeps no registry of running
// services: a local service is found only when it is named by its port.
#ifndef TW_NET_SERVICE_H
#define TW_NET_SERVICE_H

#include <cstddef>
#include <cstdint>

#include "host_error.h"
#include "net_launcher.h"

struct NrsRecord;

// One service as a launcher lists it; a caller's local record that owns its
// heap strings (reset or freeStrings before it goes away).
struct NetServiceEntry {
  uint32_t statusWord;
  int32_t processId;   // -1 when unknown
  int32_t secondWord;  // -1
  int32_t kind;        // service kind code (NetServiceKindName)
  uint64_t id;
  uint64_t hostId;   // NET_NO_HOST_ID when unknown
  uint16_t portNet;  // network byte order
  char peerAddress[NET_PEER_ADDR_SIZE];
  char text1[128];
  char text2[128];
  char text3[32];
  char node[261];
  char *name;
  char *strings[6];

  // Frees the strings and restores every field to its empty value (status
  // word 256, process id -1, host id unknown).
  void reset();
  void freeStrings();
  void setPort(uint16_t hostOrder);
  uint16_t port() const;
};

// Status bits of an entry.
enum : int {
  NET_SERVICE_NOT_FOUND = 1,
  NET_SERVICE_RUNNING = 8,
};

const char *NetServiceKindName(int kind);  // "?" for an unknown code

// Status byte of the service's entry; 1 when not found or local; 0 on failure.
int NetServerFind(const char *service, const char *host, NetServiceEntry *entry, HostError *err,
                  const char *nexilName);
// The callback of NetServerForeach: index from 1, name, status byte, entry,
// user argument; answering 0 stops the listing.
typedef int (*NetServiceCallback)(int index, const char *name, int status, NetServiceEntry *entry,
                                  void *arg);
// Number of running entries reported; -1 for a local host or on failure.
int NetServerForeach(const char *host, NetServiceCallback callback, void *arg, HostError *err,
                     const char *nexilName);
// The last character of the launcher's answer; 0 on failure.
int NetServerClean(const char *service, const char *host, HostError *err, const char *nexilName);

// The port of a service on node, in decimal (NET_PORT_TEXT_SIZE bytes).
// nodeIsLocal: 1, 0 or -1 (ask the local-node test).
int NetResolveServicePort(const char *node, int nodeIsLocal, const char *service, char *portText,
                          HostError *err);
// 1 when service is a port number (copied to portText); a name is looked up
// on this host, which finds none.
int NetFindRunningService(const char *service, char *portText, HostError *err, int32_t *pid);
// Answers a launcher call for the local host without a launcher, when it can.
int NetLocalServiceLookup(NetNexilCall *call, NrsRecord *rec);
// The host text shown for an entry (a Cache entry's address becomes its name).
void NetServiceHostText(const char *name, int kind, char *out, size_t size);

// Parses a listing into entries; answers the number reported (see the .cpp).
int NetParseServiceList(const char *text, size_t length, const char *node, uint64_t hostId,
                        const char *peerAddress, NetServiceCallback callback, void *arg);
// Fills entry from the first entry of a listing; answers its status byte,
// 1 when the listing holds no complete entry.
int NetParseServiceEntry(const char *text, size_t length, NetServiceEntry *entry);

void NetCopyHostName(char *out, const char *name);  // 256 characters into 257 bytes
void NetCopyPortText(char *out, const char *text);  // 770 characters into 771 bytes
void NetFreeString(char **text);
void NetSetString(char **text, const char *value, size_t length);
uint64_t NetReadHostId();  // this system keeps no host-id file: NET_NO_HOST_ID

#endif
