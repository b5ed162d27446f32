#pragma once

// Test helper: switches the process to a locale whose decimal point is a
// comma, as a host or another plug-in may do, and back.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace orvel::fm::testing_support
{

// Checked with setlocale, not newlocale: glibc's newlocale leaks its search
// path when LOCPATH is set, which LeakSanitizer reports.
inline bool isDecimalCommaLocale(const char* name)
{
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, name) == nullptr)
        return false;
    const std::string radix = std::localeconv()->decimal_point;
    std::setlocale(LC_NUMERIC, previous.c_str());
    return radix == ",";
}

inline bool pathExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Builds de_DE.UTF-8 from the system's locale sources into a folder under the
// test temp folder (no network needed) and points LOCPATH at it. Parallel test
// processes build into folders of their own and the first rename wins.
inline bool generateGermanLocale()
{
    if (!pathExists("/usr/share/i18n/locales/de_DE") || !pathExists("/usr/share/i18n/charmaps/UTF-8.gz"))
        return false;
    const std::string folder = ::testing::TempDir() + "orvel_decimal_comma_locale";
    if (!pathExists(folder + "/de_DE.UTF-8"))
    {
        std::string scratch = ::testing::TempDir() + "orvel_locale_XXXXXX";
        if (mkdtemp(scratch.data()) == nullptr)
            return false;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + scratch + "/de_DE.UTF-8' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        if (status == 0)
            std::rename(scratch.c_str(), folder.c_str());
        std::system(("rm -rf '" + scratch + "'").c_str());
    }
    if (!pathExists(folder + "/de_DE.UTF-8"))
        return false;
    setenv("LOCPATH", folder.c_str(), 1);
    return true;
}

// The name of a decimal-comma locale the process can switch to, or "" when
// there is none.
inline std::string findDecimalCommaLocale()
{
    static const char* const kCandidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                                              "de_DE",       "fr_FR",      "nl_NL.UTF-8", "ru_RU.UTF-8"};
    for (const char* name : kCandidates)
    {
        if (isDecimalCommaLocale(name))
            return name;
    }
    if (generateGermanLocale() && isDecimalCommaLocale("de_DE.UTF-8"))
        return "de_DE.UTF-8";
    return "";
}

// Fixture: every test runs with the whole process in a decimal-comma locale.
class DecimalCommaLocaleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string name = findDecimalCommaLocale();
        if (name.empty())
            GTEST_SKIP() << "no decimal-comma locale available on this machine";
        previous_ = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr);
        // The switch is real: the C library now writes and reads commas.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.2f", 0.45);
        ASSERT_STREQ(buffer, "0,45");
        switched_ = true;
    }

    void TearDown() override
    {
        if (switched_)
            std::setlocale(LC_ALL, previous_.c_str());
    }

private:
    std::string previous_;
    bool switched_ = false;
};

} // namespace orvel::fm::testing_support
