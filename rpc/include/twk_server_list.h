/* Asking launchers about services: find one service of a host, list every
 * service a host's launcher knows, clean a service's registration, and probe
 * a port.  None of these needs a session.
 *
 * The launcher is the one named by TARNWELL_NRS_ALL, else the default one.
 * This host keeps no registry of its own services: a find on the local host
 * answers "not found", and listings and cleaning need a remote host. */
#ifndef TWK_SERVER_LIST_H
#define TWK_SERVER_LIST_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_object.h" /* BoolType */

/* Receives one service: its host text (at most 131 characters), the node,
 * 1 when the service runs else 0, the kind's name, the port, the process id,
 * three label texts and the first five of the service's six strings.  The
 * texts are valid during the call only.  A listing stops when the callback
 * answers 0; a find ignores the answer. */
typedef int (*TwkServerCallback)(const char *hostText, const char *node, int running,
                                 const char *kindName, int port, int processId, const char *label1,
                                 const char *label2, const char *label3, const char *string1,
                                 const char *string2, const char *string3, const char *string4,
                                 const char *string5);

/* Answers of TwkServerFind. */
enum {
  TWK_SERVER_RUNNING = 1,
  TWK_SERVER_NOT_RUNNING = 2,
  TWK_SERVER_NOT_FOUND = -1,
  /* The launcher could not be asked (or the name cannot be asked for): it is
   * not known whether the service exists. */
  TWK_SERVER_FIND_FAILED = -2
};

/* Answers of TwkServerPing. */
enum { TWK_PING_READY = 1, TWK_PING_FULL = -1, TWK_PING_TIMED_OUT = -2, TWK_PING_FAILED = -3 };

TWK_EXTERN_C_BEGIN

/* Asks host's launcher for service.  errorText, when given, is emptied and
 * nothing else is written there (it carries no size).  The callback, when
 * given, receives the service once when it runs or when the launcher's
 * status byte for it is 3.  Answers TWK_SERVER_RUNNING, TWK_SERVER_NOT_RUNNING,
 * TWK_SERVER_NOT_FOUND (also on the local host) or TWK_SERVER_FIND_FAILED. */
TWK_EXPORT int32_t TwkServerFind(const char *service, const char *host, TwkServerCallback callback,
                                 char *errorText);

/* Reports every running service of host's launcher to callback, in the
 * listing's order.  errorText (size bytes, always terminated) is emptied,
 * and receives why when the answer is -1.  Answers the number of services
 * reported, -1 on failure or for the local host, 0 without a callback (no
 * launcher is asked then). */
TWK_EXPORT int32_t TwkServerForeach(const char *host, TwkServerCallback callback, char *errorText,
                                    int32_t size);

/* Asks host's launcher to forget service.  True when it did; otherwise
 * errorText (size bytes, always terminated) receives why. */
TWK_EXPORT BoolType TwkServerClean(const char *service, const char *host, char *errorText,
                                   int32_t size);

/* Connects to port on host (empty or NULL: this host) and trades the
 * connect lines of a listing, waiting at most seconds (at most a day; 0 or
 * less: 5 seconds).  Answers TWK_PING_READY when a service answered ready,
 * TWK_PING_FULL when it answered full, TWK_PING_TIMED_OUT when nothing
 * answered in time, TWK_PING_FAILED otherwise (nothing listens, for
 * example).  The connection is closed again. */
TWK_EXPORT int32_t TwkServerPing(int32_t port, const char *host, int32_t seconds);

TWK_EXTERN_C_END

#endif
