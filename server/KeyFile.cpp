/*
 * Loads the server's private key from a file, or makes one when the path leads to nothing. A new
 * key is written to a temporary file, synced, linked to its final name and then read back through
 * the same ReadKeyFile that loads an old one. Whichever server links first decides the key for all
 * that start together. Buffers that held key bytes are cleared once used.
 */
#include "KeyFile.h"

#include "platform/SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lobbyd {

namespace {

bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

bool ReadKeyFile(const std::string& path, TNL::RefPtr<TNL::AsymmetricKey>* key, std::string* error)
{
    // Non-blocking and checked after opening: a FIFO put there is refused, not waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return Fail(error, "cannot open the key file " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(error, "the key file " + path + " is not a regular file");
    }
    std::string bytes;
    char buf[1024];
    ssize_t n;
    // The 4096 limit bounds how much a wrongly chosen large file can make the server read; whether
    // the bytes form a key is left to isValid.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && bytes.size() < 4096)
        bytes.append(buf, static_cast<size_t>(n));
    ::close(fd);
    TNL::ByteBufferPtr data = new TNL::ByteBuffer(reinterpret_cast<const TNL::U8*>(bytes.data()), TNL::U32(bytes.size()));
    std::fill(bytes.begin(), bytes.end(), '\0');
    *key = TNL::AsymmetricKey::fromPrivateKey(data);
    data->clear();
    if (!(*key)->isValid())
        return Fail(error, "the key file " + path + " holds no usable key (clients may have pinned the key it held: "
                           "restore it, or remove it to make a new one)");
    return true;
}

// Temporary key files ("<name>.new.<pid>") left by a run that was killed while writing:
// removed unless their process still runs.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string prefix = name + ".new.";
    while (dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry.compare(0, prefix.size(), prefix) != 0 || entry.size() == prefix.size())
            continue;
        const std::string digits = entry.substr(prefix.size());
        // Nine digits at most keep the number within a 32-bit pid: 999999999 fits, while a longer
        // run of digits could make std::stol throw.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        const pid_t pid = pid_t(std::stol(digits));
        // Signal 0 delivers nothing and only asks whether the process exists. A file with our own
        // pid counts as a leftover of an earlier process with the same number; left in place it
        // would make the O_EXCL open fail.
        if (pid != ::getpid() && ::kill(pid, 0) == 0)
            continue;
        ::unlink((folder + "/" + entry).c_str());
    }
    ::closedir(dir);
}

} // namespace

// The key in the file, or a new one written to it whole: a temporary file (exclusive, in the
// same folder, synced) linked into place, so a crash never leaves half a key and two servers
// starting at once share one.
bool LoadOrCreateKey(const std::string& path, TNL::RefPtr<TNL::AsymmetricKey>* key, std::string* error)
{
    const size_t slash = path.rfind('/');
    // "keys/a" gives folder "keys" and name "a", "a" gives "." and "a", "/a" gives "/" and "a".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    RemoveStaleTemporaries(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Fail(error, "the key file " + path + " is not a regular file");
        return ReadKeyFile(path, key, error);
    }
    // A new key may be made only when nothing is at the path. After another error, such as EACCES,
    // a key might well be there.
    if (errno != ENOENT && errno != ENOTDIR)
        return Fail(error, "cannot reach the key file " + path + ": " + std::strerror(errno));
    if (slash != std::string::npos && slash > 0 && !platform::MakeFolders(folder))
        return Fail(error, "cannot create the folder " + folder + " for the key file " + path);
    TNL::RefPtr<TNL::AsymmetricKey> made = new TNL::AsymmetricKey(20);
    TNL::ByteBufferPtr data = made->getPrivateKey();
    if (data.isNull())
        return Fail(error, "cannot make a key");
    const std::string tmp = path + ".new." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        data->clear();
        return Fail(error, "cannot create the key file " + path + ": " + std::strerror(errno));
    }
    bool ok = ::write(fd, data->getBuffer(), data->getBufferSize()) == ssize_t(data->getBufferSize()) && ::fsync(fd) == 0;
    // Saved at once, since close and unlink may overwrite errno.
    const int writeErrno = errno;
    ok = ::close(fd) == 0 && ok;
    data->clear();
    // link fails when the name exists, where rename would replace the key another server has just
    // put there.
    const bool linked = ok && ::link(tmp.c_str(), path.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(tmp.c_str());
    if (!ok)
        return Fail(error, "cannot write the key file " + path + ": " + std::strerror(writeErrno));
    if (!linked && linkErrno != EEXIST) // EEXIST: another server linked its key first; that one is read
        return Fail(error, "cannot create the key file " + path + ": " + std::strerror(linkErrno));
    // Syncing the folder makes the new name itself survive a power loss.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ReadKeyFile(path, key, error);
}

} // namespace lobbyd
