/*
 * Encrypts byte strings with one key kept in a file, and opens them again. A sealed blob holds a
 * version byte, the 12-byte IV, the ciphertext and the 16-byte tag, so it is 29 bytes longer than
 * its input. ProtectData and UnprotectData both take the key through GetKey, but just sealing may
 * create it. Both hold gMutex from the key lookup to their return, so threads of one process use
 * the key file in turn.
 */
#include "platform/ProtectedData.h"

#include "platform/SettingsFile.h"

#include <tomcrypt.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kVersion = 1;
// Binds a blob to its use: a sealed password is not valid as anything else.
constexpr char kContext[] = "korvana protected data v1";

std::mutex gMutex;

// libtomcrypt names a cipher by its index in a table that has to be filled first. The static
// initialiser registers AES once, on the first call, even when several threads arrive together.
int AesIndex()
{
    static int index = [] {
        register_cipher(&aes_desc);
        return find_cipher("aes");
    }();
    return index;
}

bool RandomBytes(unsigned char* out, size_t n)
{
    size_t done = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from done until the buffer is full.
    while (done < n) {
        ssize_t r = ::getrandom(out + done, n - done, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

void Wipe(void* p, size_t n)
{
    // The volatile pointer keeps the compiler from dropping stores to a buffer that is about to go
    // out of use.
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--)
        *v++ = 0;
}

// Reads the key; a key file of the wrong size, type or owner is not used.
bool ReadKey(const std::string& path, unsigned char key[kKeySize])
{
    // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps the open from waiting on a FIFO. The
    // checks below use the open descriptor, so they concern the very file that is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              st.st_size == static_cast<off_t>(kKeySize);
    if (ok) {
        // Tighten a key file someone loosened; the key itself is still ours.
        if ((st.st_mode & 077) != 0)
            ::fchmod(fd, 0600);
        size_t done = 0;
        while (ok && done < kKeySize) {
            ssize_t n = ::read(fd, key + done, kKeySize - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

// Creates the key file exclusively, so two processes never make two keys.
bool CreateKey(const std::string& path, unsigned char key[kKeySize])
{
    std::string folder = path.substr(0, path.rfind('/'));
    if (!MakeFolders(folder))
        return false;
    if (!RandomBytes(key, kKeySize))
        return false;
    std::string tmp = path + ".new";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure. The link below is tried only after the write, the sync and
    // the close have all succeeded.
    bool ok = ::write(fd, key, kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // link() refuses to replace an existing key: whoever made it first wins.
    if (ok && ::link(tmp.c_str(), path.c_str()) != 0)
        ok = false;
    ::unlink(tmp.c_str());
    return ok;
}

bool GetKey(bool create, unsigned char key[kKeySize])
{
    std::string path = ProtectionKeyPath();
    if (ReadKey(path, key))
        return true;
    if (!create)
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return false; // a key file we cannot use: never replace it, secrets sealed with it would be lost
    if (CreateKey(path, key))
        return true;
    // Creation also fails when another process linked its key first. That key is then the one to
    // use, and reading it overwrites the unused random bytes in key.
    return ReadKey(path, key);
}

} // namespace

std::string ProtectionKeyPath() { return DataHome() + "/korvana/protect.key"; }

std::optional<std::string> ProtectData(std::string_view plain)
{
    std::lock_guard<std::mutex> lock(gMutex);
    unsigned char key[kKeySize];
    if (!GetKey(true, key))
        return std::nullopt;
    std::string out(1 + kIvSize + plain.size() + kTagSize, '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(out.data());
    p[0] = kVersion;
    unsigned char* iv = p + 1;
    unsigned char* ct = iv + kIvSize;
    unsigned char* tag = ct + plain.size();
    // GCM must not reuse an IV under the same key, so each call draws a new one. Sealing the same
    // text twice therefore gives different blobs.
    bool ok = RandomBytes(iv, kIvSize);
    if (ok) {
        std::string pt(plain);
        unsigned long tagLen = kTagSize;
        int rc = gcm_memory(AesIndex(), key, kKeySize, iv, kIvSize,
                            reinterpret_cast<const unsigned char*>(kContext), sizeof kContext - 1,
                            reinterpret_cast<unsigned char*>(pt.data()), pt.size(), ct, tag, &tagLen, GCM_ENCRYPT);
        ok = rc == CRYPT_OK && tagLen == kTagSize;
        Wipe(pt.data(), pt.size());
    }
    Wipe(key, sizeof key);
    if (!ok)
        return std::nullopt;
    return out;
}

std::optional<std::string> UnprotectData(std::string_view sealed)
{
    // The shortest valid blob is 29 bytes, the sealed form of an empty string. Without this check
    // the subtraction for ctLen could wrap around.
    if (sealed.size() < 1 + kIvSize + kTagSize || static_cast<unsigned char>(sealed[0]) != kVersion)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(gMutex);
    unsigned char key[kKeySize];
    if (!GetKey(false, key))
        return std::nullopt;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* iv = p + 1;
    size_t ctLen = sealed.size() - 1 - kIvSize - kTagSize;
    std::string ct(reinterpret_cast<const char*>(iv + kIvSize), ctLen);
    const unsigned char* tag = iv + kIvSize + ctLen;

    std::string pt(ctLen, '\0');
    unsigned char computed[kTagSize];
    unsigned long tagLen = kTagSize;
    gcm_state* gcm = new gcm_state;
    bool ok = gcm_init(gcm, AesIndex(), key, kKeySize) == CRYPT_OK &&
              gcm_add_iv(gcm, iv, kIvSize) == CRYPT_OK &&
              gcm_add_aad(gcm, reinterpret_cast<const unsigned char*>(kContext), sizeof kContext - 1) == CRYPT_OK &&
              gcm_process(gcm, reinterpret_cast<unsigned char*>(pt.data()),
                          static_cast<unsigned long>(ctLen), reinterpret_cast<unsigned char*>(ct.data()),
                          GCM_DECRYPT) == CRYPT_OK &&
              gcm_done(gcm, computed, &tagLen) == CRYPT_OK && tagLen == kTagSize;
    Wipe(gcm, sizeof *gcm);
    delete gcm;
    Wipe(key, sizeof key);
    if (ok) {
        // The loop collects the differences of all 16 bytes and does not stop at the first. The
        // decrypted text is returned only when the tags agree; otherwise it is wiped.
        unsigned char diff = 0;
        for (size_t i = 0; i < kTagSize; ++i)
            diff |= static_cast<unsigned char>(computed[i] ^ tag[i]);
        ok = diff == 0;
    }
    if (!ok) {
        Wipe(pt.data(), pt.size());
        return std::nullopt;
    }
    return pt;
}

} // namespace platform
