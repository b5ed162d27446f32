// Test program of the editor: a private HOME (emptied before each test), the X display of the test
// fixture (a file naming it, see xvfb_fixture.sh), the X error guard and
// JUCE's GUI set up once for all tests.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/x11_guard.h"

namespace
{

class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        x11_guard::install();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        gui.reset();
        EXPECT_EQ(x11_guard::errorCount(), 0) << "X protocol errors";
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// The private HOME made for this run; empty when none could be made (it is
// the only folder the program removes at its end).
std::string privateHome;

void usePrivateHome()
{
    char pattern[] = "/tmp/orvel_editor_test_XXXXXX";
    if (const char* dir = mkdtemp(pattern))
    {
        privateHome = dir;
        setenv("HOME", dir, 1);
        // The application data folder follows XDG_CONFIG_HOME when it is set.
        unsetenv("XDG_CONFIG_HOME");
    }
}

// Every test starts with an empty private HOME, as it does when CTest runs
// it alone: no settings, theme or user preset files left by the one before.
class FreshHomePerTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (privateHome.empty())
            return;
        for (const auto& entry : juce::RangedDirectoryIterator(juce::File(privateHome), false, "*",
                                                               juce::File::findFilesAndDirectories))
            entry.getFile().deleteRecursively();
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    usePrivateHome();
    x11_guard::useFixtureDisplay();
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
    const int result = RUN_ALL_TESTS();
    if (!privateHome.empty())
        juce::File(privateHome).deleteRecursively();
    return result;
}
