/*
 * Builds one-line JSON objects and appends them to a log file. Text fields are escaped by
 * JsonString, and the add overloads hand their finished value to raw, which grows a body of
 * comma-separated members. The log takes the finished line as a string, so building a record and
 * writing it are independent. Records are dropped unless open has succeeded.
 */
#include "StateLog.h"

#include "Store.h"

#include "platform/Text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lobbyd {

std::string JsonString(const std::string& windows1252)
{
    const std::string utf8 = platform::ToUtf8(platform::FromWindows1252(windows1252));
    std::string out = "\"";
    for (char ch : utf8) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could be negative
        // and pass for control characters.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    // U+2028 and U+2029 end lines for some readers: escaped too.
    for (size_t at = 0; (at = out.find("\xE2\x80", at)) != std::string::npos;) {
        // The search matched two bytes only, so the third may lie past the end.
        const unsigned char third = static_cast<unsigned char>(at + 2 < out.size() ? out[at + 2] : 0);
        if (third == 0xA8 || third == 0xA9) {
            out.replace(at, 3, third == 0xA8 ? "\\u2028" : "\\u2029");
            at += 6;
        } else {
            at += 2;
        }
    }
    return out + "\"";
}

JsonRecord::JsonRecord(const char* event)
{
    add("event", event);
}

// The value goes in unescaped, so it must already be valid JSON. Repeated keys are not detected.
JsonRecord& JsonRecord::raw(const char* key, const std::string& value)
{
    if (!mBody.empty())
        mBody += ',';
    mBody += JsonString(key) + ':' + value;
    return *this;
}

JsonRecord& JsonRecord::add(const char* key, const std::string& text)
{
    return raw(key, JsonString(text));
}

JsonRecord& JsonRecord::add(const char* key, int64_t value)
{
    return raw(key, std::to_string(value));
}

JsonRecord& JsonRecord::add(const char* key, double value)
{
    // JSON has no notation for infinity or NaN. Finite values keep six significant digits:
    // 1234567.0 becomes 1.23457e+06.
    if (!std::isfinite(value))
        return raw(key, "null");
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return raw(key, text);
}

JsonRecord& JsonRecord::add(const char* key, bool value)
{
    return raw(key, value ? "true" : "false");
}

JsonRecord& JsonRecord::addNull(const char* key)
{
    return raw(key, "null");
}

JsonRecord& JsonRecord::add(const char* key, const JsonRecord& object)
{
    return raw(key, object.text());
}

JsonRecord& JsonRecord::merge(const JsonRecord& fields)
{
    // An empty side must add no comma, or the object would be malformed.
    if (!fields.mBody.empty())
        mBody += (mBody.empty() ? "" : ",") + fields.mBody;
    return *this;
}

StateLogFile::~StateLogFile()
{
    if (mFd >= 0)
        ::close(mFd);
}

bool StateLogFile::open(const std::string& path, std::string* error)
{
    if (!PrepareFilePath(path, error))
        return false;
    // A symbolic link as the last path component is refused, and a FIFO without a reader fails at
    // once instead of blocking.
    mFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (mFd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Checks the opened descriptor rather than the path, which could meanwhile name another file.
    if (::fstat(mFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path + " is not a regular file";
        ::close(mFd);
        // Keeps write and the destructor off the closed descriptor.
        mFd = -1;
        return false;
    }
    mPath = path;
    return true;
}

void StateLogFile::write(const std::string& line)
{
    if (mFd < 0)
        return;
    const std::string whole = line + "\n";
    // One write per record: with O_APPEND a record lands whole, or the failure is known.
    const ssize_t n = ::write(mFd, whole.data(), whole.size());
    if (n == ssize_t(whole.size()))
        return;
    // Only the first failure is printed; later records are still attempted.
    if (!mFailed)
        std::fprintf(stderr, "korvana-lobbyd: cannot write the state log %s: %s\n", mPath.c_str(),
                     n < 0 ? std::strerror(errno) : "short write");
    mFailed = true;
}

} // namespace lobbyd
