/*
 * Gives a test its own config and data folders plus helpers to read and write whole files. The
 * constructor makes the folder, records both variables and then redirects them; the destructor
 * puts them back and deletes the folder. The environment belongs to the whole process, so nested
 * objects must end in reverse order of creation.
 */
#pragma once

// A private home for one test: XDG_CONFIG_HOME and XDG_DATA_HOME point into a fresh
// temporary folder for the test's life (CTest runs tests in parallel, each needs its own).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TestTempHome {
public:
    TestTempHome()
    {
        std::string base = std::filesystem::temp_directory_path().string() + "/korvana-test-XXXXXX";
        // An existing HOME folder is preferred, with the system temp folder as the fallback.
        if (const char* home = std::getenv("HOME"); home && *home && std::filesystem::is_directory(home))
            base = std::string(home) + "/korvana-test-XXXXXX";
        // mkdtemp replaces the X characters in place, so base then holds the real name. On failure
        // the root stays empty.
        mRoot = ::mkdtemp(base.data()) ? base : std::string();
        EXPECT_FALSE(mRoot.empty());
        saveEnv("XDG_CONFIG_HOME", mOldConfig, mHadConfig);
        saveEnv("XDG_DATA_HOME", mOldData, mHadData);
        ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
        ::setenv("XDG_DATA_HOME", data().c_str(), 1);
    }
    ~TestTempHome()
    {
        restoreEnv("XDG_CONFIG_HOME", mOldConfig, mHadConfig);
        restoreEnv("XDG_DATA_HOME", mOldData, mHadData);
        // The error_code overload reports filesystem failures without throwing, which matters in a
        // destructor.
        std::error_code ec;
        if (!mRoot.empty())
            std::filesystem::remove_all(mRoot, ec);
    }
    // A copy would delete the same folder and restore the variables a second time.
    TestTempHome(const TestTempHome&) = delete;
    TestTempHome& operator=(const TestTempHome&) = delete;

    const std::string& root() const { return mRoot; }
    std::string config() const { return mRoot + "/config"; }
    std::string data() const { return mRoot + "/data"; }
    std::string settingsPath() const { return config() + "/korvana/0.1/settings.ini"; }

    // Points the data folder somewhere else (a second user, another key).
    void switchData(const std::string& folder) { ::setenv("XDG_DATA_HOME", folder.c_str(), 1); }

    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string, with no error.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteAll(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

private:
    static void saveEnv(const char* name, std::string& value, bool& had)
    {
        const char* v = std::getenv(name);
        // Unset and empty differ for the code under test, so the flag is kept beside the value.
        had = v != nullptr;
        value = v ? v : "";
    }
    static void restoreEnv(const char* name, const std::string& value, bool had)
    {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::string mRoot;
    std::string mOldConfig, mOldData;
    bool mHadConfig = false, mHadData = false;
};
