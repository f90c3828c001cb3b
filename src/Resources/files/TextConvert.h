#pragma once

namespace vossik {

// Conversions of the XML-based loaders. Each stops at 511 characters and always writes a
// terminator into its 512-unit buffer; the buffer is returned.

// "WC" followed by three base-64 digits per unit is decoded; any other text is widened byte by
// byte.
char16_t* TextToWide(const char* text, char16_t* out512);
// Each byte widened (taken as unsigned); null gives the empty text.
char16_t* NarrowToWide(const char* text, char16_t* out512);
// Units below 256 copied, others become '?'; null gives the empty text.
char* WideToNarrowLossy(const char16_t* text, char* out512);
// Each unit cut to its low byte; null gives the empty text.
char* WideToNarrow(const char16_t* text, char* out512);
// Letters lowered in place by the C library (the program runs in the "C" locale); returns text.
char* ToLowerInPlace(char* text);

} // namespace vossik
