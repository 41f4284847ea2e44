// Internals of the certificate login and of the calls that may come before
// the library was initialised.
#ifndef TW_RPC_LOGIN_X509_H
#define TW_RPC_LOGIN_X509_H

#include <cstdint>

struct PlxSslState;

// Where the certificate login takes the DER bytes of the private key it
// sends (heap, malloc'ed; the login wipes and frees them).  Null restores
// the TLS state's own export.  Tests use it to reach the size limit.
using RpcKeyBytesFn = int (*)(PlxSslState *state, uint8_t **out, int *size);
void rpcX509SetKeyBytesSource(RpcKeyBytesFn fn);

// A call made before TwkInit: makes the session table exist (the library
// stays uninitialised, so TwkInit still does all of its work), records
// number with text in slot 0 and answers 1.  Answers 0 once initialised.
int rpcRefuseBeforeInit(int number, const char *text);

#endif
