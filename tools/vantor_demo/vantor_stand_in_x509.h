// The stand-in as a certificate launcher that goes on as the session
// process: it makes a CA, a client certificate with its key and its own
// certificate, writes ca.pem, client.pem and client.key into a folder for
// vantor's SET CACERT:, CERT: and KEY:, and serves one certificate login.
#ifndef TW_VANTOR_STAND_IN_X509_H
#define TW_VANTOR_STAND_IN_X509_H

#include <string>

// Answers the stand-in's exit status (0: no protocol fault).
int VsServeX509Login(const std::string &certDir, const std::string &portFile, unsigned flags);

#endif
