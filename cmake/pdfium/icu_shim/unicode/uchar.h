// The few ICU character functions PDFium calls (core/fxcrt/fx_extension.h), answered by the C
// runtime's wide-character tables so that the Windows build needs no ICU. Those tables cover the
// Basic Multilingual Plane, which is what PDF text in forms and search meets; characters beyond
// it are neither letters nor spaces here and keep their case.
#ifndef VELMORA_PDFIUM_ICU_SHIM_UCHAR_H
#define VELMORA_PDFIUM_ICU_SHIM_UCHAR_H

#include <stdint.h>
#include <wctype.h>

typedef int32_t UChar32;
typedef int8_t UBool;

static inline int velmora_icu_in_bmp(UChar32 c) { return c >= 0 && c <= 0xFFFF; }

static inline UBool u_islower(UChar32 c) { return velmora_icu_in_bmp(c) && iswlower((wint_t)c); }
static inline UBool u_isupper(UChar32 c) { return velmora_icu_in_bmp(c) && iswupper((wint_t)c); }
static inline UBool u_isalpha(UChar32 c) { return velmora_icu_in_bmp(c) && iswalpha((wint_t)c); }
static inline UBool u_isalnum(UChar32 c) { return velmora_icu_in_bmp(c) && iswalnum((wint_t)c); }
static inline UBool u_isspace(UChar32 c) { return velmora_icu_in_bmp(c) && iswspace((wint_t)c); }
static inline UChar32 u_tolower(UChar32 c) {
  return velmora_icu_in_bmp(c) ? (UChar32)towlower((wint_t)c) : c;
}
static inline UChar32 u_toupper(UChar32 c) {
  return velmora_icu_in_bmp(c) ? (UChar32)towupper((wint_t)c) : c;
}

#endif
