/* Marks the functions and records that the client libraries export.  Every
 * other symbol is hidden. */
#ifndef TWK_EXPORT_H
#define TWK_EXPORT_H

#if defined(__GNUC__)
#define TWK_EXPORT __attribute__((visibility("default")))
#else
#define TWK_EXPORT
#endif

#ifdef __cplusplus
#define TWK_EXTERN_C_BEGIN extern "C" {
#define TWK_EXTERN_C_END }
#else
#define TWK_EXTERN_C_BEGIN
#define TWK_EXTERN_C_END
#endif

/* A field's default in C++ (a member initialiser, which keeps the record an
 * aggregate that C-style braces still initialise); nothing in C. */
#ifdef __cplusplus
#define TWK_DEFAULT(value) = value
#else
#define TWK_DEFAULT(value)
#endif

#endif
