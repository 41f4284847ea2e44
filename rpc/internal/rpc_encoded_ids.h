// The free-object-id encoding switch: with it on, TwkGetFreeOops asks for
// 10 or more ids as an encoded array (request 143).
#ifndef TW_RPC_ENCODED_IDS_H
#define TW_RPC_ENCODED_IDS_H

void TwkSupSetFreeOopEncoding(int on);
int TwkSupFreeOopEncoding();

#endif
