// Internals of the certificate login and of the calls that may come before
// the library was initialised.
#ifndef TW_RPC_LOGIN_X509_H
#define TW_RPC_LOGIN_X509_H

#include <cstdint>

struct PlxSslState;
struct RpcLoginRun;

// Where the certificate login takes the DER bytes of the private key it
// sends (heap, malloc'ed; the login wipes and frees them).  Null restores
// the TLS state's own export.  Tests use it to reach the size limit.
using RpcKeyBytesFn = int (*)(PlxSslState *state, uint8_t **out, int *size);
void rpcX509SetKeyBytesSource(RpcKeyBytesFn fn);

// The final reply of the certificate login (the answer to request 177): no success bit
// and no TLS decision, TLS stays on.  Sets *sessionIsReadOnly, reads the
// warning, marks the session logged in and current, and declares the user
// actions; a failure unwinds as every login step does.
void rpcX509ReadFinalReply(RpcLoginRun *run, int *sessionIsReadOnly);

// A call made before TwkInit: makes the session table exist (the library
// stays uninitialised, so TwkInit still does all of its work), records
// number with text in slot 0 and answers 1.  Answers 0 once initialised.
int rpcRefuseBeforeInit(int number, const char *text);

#endif
