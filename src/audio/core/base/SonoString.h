#pragma once
#include <cstddef>

// The audio engine's own string functions: bytes compare as signed 8-bit values and the
// result is the difference of the first differing pair.
namespace SONO {

int osStrcmp(const char* a, const char* b);
int osStricmp(const char* a, const char* b);
int osMemcmp(const void* a, const void* b, int n);

} // namespace SONO

int SONO_strlen(const char* s);
char* SONO_strcpy(char* dst, const char* src);
char* SONO_strncpy(char* dst, const char* src, int n);
char* SONO_strcat(char* dst, const char* src);
char* SONO_strncat(char* dst, const char* src, int n);
int SONO_tolower(int c);
char* SONO_strupr(char* s);
int SONO_strncmp(const char* a, const char* b, int n);
int SONO_strnicmp(const char* a, const char* b, int n);
void* SONO_memmove(void* dst, const void* src, int n);
char* SONO_strdup(const char* s);
const char* SONO_eatwhite(const char* s);
const char* SONO_strstr(const char* haystack, const char* needle);
int SONO_strlenW(const char16_t* s);
char16_t* SONO_strncpyW(char16_t* dst, const char16_t* src, int n);
char16_t SONO_tolowerW(char16_t c);
int SONO_strcmpW(const char16_t* a, const char16_t* b);
int SONO_strnicmpW(const char16_t* a, const char16_t* b, int n);
char* SONO_wideToAsciiInPlace(char16_t* s);
