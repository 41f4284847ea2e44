// Secrets of a login: where the password comes from, the SRP password used
// when the session process does not check the user's own, and the wiping of
// every copy once it is no longer needed.
#ifndef TW_LOGIN_SECRETS_H
#define TW_LOGIN_SECRETS_H

#include <cstddef>
#include <cstdint>

// The buffer a password is resolved into.
constexpr size_t LOGIN_PASSWORD_SIZE = 2048;

// The variable that replaces the built-in SRP password of logins whose
// session process does not check the password by SRP.
constexpr const char *kDefaultSrpPasswordVar = "TW_DEFAULT_SRP_PASSWORD";
// Writes the default SRP password into buf: the variable's value when set
// and non-empty, else the built-in "mangowhip".  The caller wipes buf.
void LoginDefaultSrpPassword(char *buf, size_t size);

// Overwrites n bytes in a way the compiler may not drop.
void LoginWipe(void *p, size_t n);
// Wipes and frees a NUL-terminated heap copy; null is allowed.
void LoginWipeFree(char *text);

// A private key's bytes in a malloc'd buffer that its filler sets; wiped
// and freed however the scope is left.
struct LoginKeyBytes {
  uint8_t *bytes = nullptr;
  int size = 0;
  LoginKeyBytes() = default;
  LoginKeyBytes(const LoginKeyBytes &) = delete;
  LoginKeyBytes &operator=(const LoginKeyBytes &) = delete;
  ~LoginKeyBytes();
};

// Resolves the password argument by the flags: the text of the file or of
// the environment variable it names, read into out (LOGIN_PASSWORD_SIZE
// bytes, wiped by the caller), or the argument itself ("" for null).  Null
// on failure, with the message in msg.
const char *LoginResolvePassword(const char *arg, uint32_t flags, char *out, char *msg,
                                 size_t msgSize);

#endif
