/*
 * Provides strtodC, which reads a double as the "C" locale would, whatever locale the process or
 * thread has set. One "C" locale object is created on first use through a function-local static
 * and reused by every later call. Windows passes it to _strtod_l; glibc, Apple and FreeBSD use
 * strtod_l; other POSIX systems switch the thread's locale around a plain strtod.
 */
#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE 1
#endif

#include "fm/patch/c_locale_number.h"

#include <locale.h>
#include <stdlib.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace orvel::fm
{

#if defined(_WIN32)

namespace
{
_locale_t cLocale()
{
    static const _locale_t locale = _create_locale(LC_ALL, "C");
    return locale;
}
} // namespace

double strtodC(const char* text, char** end)
{
    const _locale_t locale = cLocale();
    return locale != nullptr ? _strtod_l(text, end, locale) : strtod(text, end);
}

#else

namespace
{
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}
} // namespace

double strtodC(const char* text, char** end)
{
    const locale_t locale = cLocale();
    // When the "C" locale could not be created, numbers are read in whatever locale is current.
    if (locale == static_cast<locale_t>(0))
        return strtod(text, end);
#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__)
    return strtod_l(text, end, locale);
#else
    // Thread-local switch: only this thread reads numbers in the "C" locale
    // for the duration of the call.
    const locale_t previous = uselocale(locale);
    const double result = strtod(text, end);
    uselocale(previous);
    return result;
#endif
}

#endif

} // namespace orvel::fm
