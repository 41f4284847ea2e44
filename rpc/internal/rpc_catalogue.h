// The request catalogue's names (RpcCmdEType 0 to 198), installed into the
// transport's traces when the library is loaded.
#ifndef TW_RPC_CATALOGUE_H
#define TW_RPC_CATALOGUE_H

constexpr int RPC_REQUEST_CODE_COUNT = 199;

// names[code], null for a code without a name.
const char *const *TwkRequestNames();

#endif
