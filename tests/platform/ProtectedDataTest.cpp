/*
 * Checks that secrets are sealed under a key file in the user's data folder and open again only
 * with that key. Sealing creates the key when there is none, while opening never does. Failures
 * come back as nullopt.
 */
#include "platform/ProtectedData.h"

#include "TestTempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform;

TEST(ProtectedData, SealsAndOpensUnderAPrivateKeyFile)
{
    TestTempHome home;
    EXPECT_EQ(ProtectionKeyPath(), home.data() + "/korvana/protect.key");
    std::string secret = "hunter2-\xe9";
    std::optional<std::string> sealed = ProtectData(secret);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->find(secret), std::string::npos);
    EXPECT_EQ(UnprotectData(*sealed), secret);

    struct stat st {};
    ASSERT_EQ(::stat(ProtectionKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // Fresh randomness each time: equal secrets do not give equal blobs.
    std::optional<std::string> again = ProtectData(secret);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *sealed);
    // An empty secret still costs 29 bytes, the fixed part of a blob.
    EXPECT_EQ(ProtectData("")->size(), 29u);
    EXPECT_EQ(UnprotectData(*ProtectData("")), "");
}

TEST(ProtectedData, AlteredOrForeignBlobsFailCleanly)
{
    TestTempHome home;
    std::string sealed = *ProtectData("correct horse");
    // One bit is flipped in each byte in turn, which shows that no position of the blob escapes
    // the integrity check.
    for (size_t i = 0; i < sealed.size(); ++i) {
        std::string bad = sealed;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        EXPECT_EQ(UnprotectData(bad), std::nullopt) << "byte " << i;
    }
    EXPECT_EQ(UnprotectData(sealed.substr(0, sealed.size() - 1)), std::nullopt);
    EXPECT_EQ(UnprotectData(""), std::nullopt);
    // 28 bytes is one short of the smallest blob.
    EXPECT_EQ(UnprotectData(std::string(28, '\x01')), std::nullopt);

    // Another user's key (another data folder) cannot open it, and opening makes no key.
    home.switchData(home.root() + "/other");
    EXPECT_EQ(UnprotectData(sealed), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(ProtectionKeyPath()));
    std::string foreign = *ProtectData("x");
    // data() is built from the root and ignores switchData, so this returns to the first key.
    home.switchData(home.data());
    EXPECT_EQ(UnprotectData(foreign), std::nullopt);
    EXPECT_EQ(UnprotectData(sealed), "correct horse");
}

TEST(ProtectedData, ADamagedKeyFileIsNeitherUsedNorReplaced)
{
    TestTempHome home;
    TestTempHome::WriteAll(ProtectionKeyPath(), "short");
    EXPECT_EQ(ProtectData("secret"), std::nullopt);
    // A new key written here would make blobs sealed under the old one unreadable for good.
    EXPECT_EQ(TestTempHome::ReadAll(ProtectionKeyPath()), "short");
}
