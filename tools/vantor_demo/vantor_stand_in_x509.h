// The stand-in as a certificate launcher that goes on as the session
// process: it makes a CA, a client certificate with its key and its own
// certificate, writes ca.pem, client.pem and client.key into a folder for
// vantor's SET CACERT:, CERT: and KEY:, and serves one certificate login,
// or until it is stopped (SIGINT, SIGTERM: a session still logged in
// ends), and then reports on standard error.
#ifndef TW_VANTOR_STAND_IN_X509_H
#define TW_VANTOR_STAND_IN_X509_H

#include <signal.h>

#include <string>

// Answers the stand-in's exit status: 0 when there was no protocol fault,
// 1 after the reason on standard error when the folder or the port file
// cannot be written (before it serves).  stops: the stop signals, blocked
// in every thread (peer::PeerStandInBlockStops).
int VsServeX509Login(const std::string &certDir, const std::string &portFile, unsigned flags,
                     const sigset_t &stops);

#endif
