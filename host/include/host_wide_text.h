// Conversions between the wide texts of the wide-name functions and the
// UTF-8 names that Linux file calls take.  A wide character is one Unicode
// code point (wchar_t is 32 bits here).
#ifndef TW_HOST_WIDE_TEXT_H
#define TW_HOST_WIDE_TEXT_H

#include <string>

// Answers false (out unchanged) for a null text or one that holds a value
// that is no Unicode scalar (a surrogate, or above 0x10FFFF).
bool HostWideToUtf8(const wchar_t *text, std::string *out);

// Bytes that are not valid UTF-8 become U+FFFD each.
std::wstring HostUtf8ToWide(const char *text);

#endif
