// The key file and the database path: written whole with nothing left behind, special files
// refused at once, a path that cannot be made named as such.

#include "KeyFile.h"
#include "ServerTestSupport.h"
#include "Store.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TNL;

namespace {

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A process id that no process has now: one that has just ended.
pid_t EndedPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(KeyFile, MadeWholeAndPrivateWithNoTemporaryLeft)
{
    servertest::TempFolder folder;
    const std::string path = folder.file("keys/lobbyd.key");
    RefPtr<AsymmetricKey> made, read;
    std::string error;
    ASSERT_TRUE(lobbyd::LoadOrCreateKey(path, &made, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Entries(folder.file("keys")), std::vector<std::string>{"lobbyd.key"});
    ASSERT_TRUE(lobbyd::LoadOrCreateKey(path, &read, &error)) << error;
    EXPECT_TRUE(made->getPublicKey()->getBufferSize() > 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(made->getPublicKey()->getBuffer()),
                          made->getPublicKey()->getBufferSize()),
              std::string(reinterpret_cast<const char*>(read->getPublicKey()->getBuffer()),
                          read->getPublicKey()->getBufferSize()));
}

TEST(KeyFile, ATemporaryLeftByAKilledRunIsRemoved)
{
    for (bool keyExists : {false, true}) {
        SCOPED_TRACE(keyExists ? "key written before" : "no key yet");
        servertest::TempFolder folder;
        const std::string path = folder.file("lobbyd.key");
        RefPtr<AsymmetricKey> key;
        if (keyExists) {
            ASSERT_TRUE(lobbyd::LoadOrCreateKey(path, &key));
        }
        // What a run killed between writing and linking its key leaves: a private key.
        const std::string stale = path + ".new." + std::to_string(EndedPid());
        std::ofstream(stale) << "half a private key";
        // One of a server starting at this moment is its own: left alone.
        const std::string live = path + ".new." + std::to_string(::getppid());
        std::ofstream(live) << "being written";
        std::string error;
        ASSERT_TRUE(lobbyd::LoadOrCreateKey(path, &key, &error)) << error;
        EXPECT_EQ(::access(stale.c_str(), F_OK), -1) << "the stale temporary is still there";
        EXPECT_EQ(::access(live.c_str(), F_OK), 0);
    }
}

TEST(KeyFile, SpecialFilesAreRefusedAtOnce)
{
    servertest::TempFolder folder;
    const std::string fifo = folder.file("fifo"), dir = folder.file("folder");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/null", folder.file("link").c_str()), 0);
    for (const std::string& path : {fifo, dir, folder.file("link")}) {
        SCOPED_TRACE(path);
        // Reading a FIFO with no writer would wait forever: the answer must come at once.
        RefPtr<AsymmetricKey> key;
        std::string error;
        EXPECT_FALSE(lobbyd::LoadOrCreateKey(path, &key, &error));
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
        lobbyd::Store store(path);
        EXPECT_FALSE(store.isOpen());
        EXPECT_NE(store.error().find("is not a regular file"), std::string::npos) << store.error();
    }
}

TEST(KeyFile, APathThatCannotBeMadeIsNamed)
{
    servertest::TempFolder folder;
    std::ofstream(folder.file("plain")) << "a file, not a folder";
    const std::string key = folder.file("plain/sub/lobbyd.key"), db = folder.file("plain/sub/lobbyd.db");
    RefPtr<AsymmetricKey> made;
    std::string error;
    EXPECT_FALSE(lobbyd::LoadOrCreateKey(key, &made, &error));
    EXPECT_NE(error.find("cannot create the folder " + folder.file("plain/sub")), std::string::npos) << error;
    EXPECT_EQ(error.find("remove it"), std::string::npos) << error;
    lobbyd::Store store(db);
    EXPECT_FALSE(store.isOpen());
    EXPECT_NE(store.error().find("cannot create the folder"), std::string::npos) << store.error();
    // A key file that holds no key is never replaced: clients pinned the one it held.
    std::ofstream(folder.file("garbage.key")) << "not a key";
    EXPECT_FALSE(lobbyd::LoadOrCreateKey(folder.file("garbage.key"), &made, &error));
    EXPECT_NE(error.find("holds no usable key"), std::string::npos) << error;
}

} // namespace
