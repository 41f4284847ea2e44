// What a client TLS context of the SRP and anonymous modes asks of the TLS
// library (PlxSslState::init): the cipher lists, the highest protocol
// version of SRP, the smallest SRP group it accepts.  Kept apart from the
// state so that the allocation-failure tests can make the same contexts
// with the TLS library alone.
#ifndef TW_NET_PLX_SSL_CIPHERS_H
#define TW_NET_PLX_SSL_CIPHERS_H

// Password logins: SRP key exchange, which exists only up to TLS 1.2.
inline constexpr char kPlxSslSrpCiphers[] = "SRP";
inline constexpr long kPlxSslSrpMaxVersion = 0x0303;  // TLS1_2_VERSION
inline constexpr int kPlxSslSrpMinGroupBits = 1024;

// Launcher calls and the debugger connection: anonymous ECDH.  Null
// encryption is excluded: the list would otherwise admit a suite that sends
// everything in the clear.
inline constexpr char kPlxSslAnonCiphers[] = "AECDH:!eNULL:@SECLEVEL=0";

#endif
