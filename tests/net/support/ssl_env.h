// Process set-up that the TLS tests share.
#ifndef TW_TESTS_NET_SSL_ENV_H
#define TW_TESTS_NET_SSL_ENV_H

#include <string>

// Points TARNWELL_LIB at the build's library directory, where the link to the
// installed OpenSSL is placed.
void UseInstalledSsl();

// Opens the SSL debug trace (once per process) in a fresh directory and
// answers the trace file's name.
std::string OpenSslTraceFile();

#endif
