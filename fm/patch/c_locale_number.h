#pragma once

// Number conversions that always behave as in the "C" locale, whatever locale
// the host process or the calling thread has set (a decimal-comma locale must
// not change how "0.45" is read or written).

namespace orvel::fm
{

// strtod with exactly its usual syntax (leading whitespace, sign, decimal and
// hexadecimal forms, inf, infinity, nan), with "." as the decimal point.
double strtodC(const char* text, char** end);

} // namespace orvel::fm
