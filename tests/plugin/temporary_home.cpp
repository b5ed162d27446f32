// Every plug-in test runs with HOME pointing at a fresh temporary folder, so
// the settings files the processor reads and writes never touch the user's
// own. The folder is removed when the test program ends.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

struct TemporaryHome
{
    std::string path;

    TemporaryHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvel-plugin-tests-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data()))
        {
            path = made;
            ::setenv("HOME", made, 1);
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    ~TemporaryHome()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

const TemporaryHome temporaryHome;

} // namespace
