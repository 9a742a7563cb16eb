// What SplashPkgHeaders.c exposes of SplashPkg's C headers, in plain types
// both languages share.
#ifndef SPLASH_PKG_HEADERS_FACTS_H_
#define SPLASH_PKG_HEADERS_FACTS_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  const char *Expression;
  unsigned long long Value;
} SPLASH_C_FACT;

size_t SplashCLayoutFacts(const SPLASH_C_FACT **Facts);
size_t SplashCGuidCount(void);
// The GUID's 16 bytes as they lie in memory, and its C name.
const char *SplashCGuid(size_t Index, unsigned char Bytes[16]);
size_t SplashCNameCount(void);
// A NUL-terminated UCS-2 variable name, and the macro's name.
const char *SplashCName(size_t Index, const unsigned short **Text);

#ifdef __cplusplus
}
#endif

#endif
