// Every test program starts here: the environment is fixed before any test
// runs, so no test reads the real home, display or sound card.

#include "TestSkip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

bool korvana_test::MissingToolFails()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

int main(int argc, char** argv)
{
    const std::string home = KORVANA_TEST_HOME;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "wave", 0);
    setenv("KORVANA_DATA_DIR", KORVANA_TEST_DATA_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
