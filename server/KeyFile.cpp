#include "KeyFile.h"

#include "platform/SettingsFile.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lobbyd {

namespace {

bool ReadKeyFile(const std::string& path, TNL::RefPtr<TNL::AsymmetricKey>* key)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::string bytes;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && bytes.size() < 4096)
        bytes.append(buf, static_cast<size_t>(n));
    ::close(fd);
    TNL::ByteBufferPtr data = new TNL::ByteBuffer(reinterpret_cast<const TNL::U8*>(bytes.data()), TNL::U32(bytes.size()));
    *key = TNL::AsymmetricKey::fromPrivateKey(data);
    data->clear();
    return (*key)->isValid();
}

} // namespace

// The key in the file, or a new one written to it whole (a temporary file linked into place,
// so a crash never leaves half a key and two servers starting at once share one).
bool LoadOrCreateKey(const std::string& path, TNL::RefPtr<TNL::AsymmetricKey>* key)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return ReadKeyFile(path, key);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !platform::MakeFolders(path.substr(0, slash)))
        return false;
    TNL::RefPtr<TNL::AsymmetricKey> made = new TNL::AsymmetricKey(20);
    TNL::ByteBufferPtr data = made->getPrivateKey();
    if (data.isNull())
        return false;
    const std::string tmp = path + ".new." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, data->getBuffer(), data->getBufferSize()) == ssize_t(data->getBufferSize()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    data->clear();
    const bool linked = ok && ::link(tmp.c_str(), path.c_str()) == 0;
    ::unlink(tmp.c_str());
    if (slash != std::string::npos) {
        int dir = ::open(path.substr(0, slash ? slash : 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    (void)linked; // when another server linked its key first, that one is read
    return ReadKeyFile(path, key);
}

} // namespace lobbyd
