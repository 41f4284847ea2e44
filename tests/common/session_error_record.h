// An error record of the session process (the system's error category)
// with number and text, as a reply's error packet or warning carries it.
#ifndef TW_TESTS_SESSION_ERROR_RECORD_H
#define TW_TESTS_SESSION_ERROR_RECORD_H

#include "peer_session.h"

inline peer::PeerErrorRecord SessionErrorRecord(int number, const char *text) {
  peer::PeerErrorRecord r;
  r.category = 231169;
  r.number = number;
  r.message = text;
  return r;
}

#endif
