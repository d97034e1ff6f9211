#pragma once
// The state log: one JSON object per line, so that no name or text a player chose can end
// a record or make one of its own.

#include <cstdint>
#include <string>

namespace lobbyd {

class JsonRecord {
public:
    JsonRecord() = default;
    // {"event": event, ...}
    explicit JsonRecord(const char* event);

    // Text in Windows-1252 (names), written as UTF-8.
    JsonRecord& add(const char* key, const std::string& text);
    JsonRecord& add(const char* key, const char* text) { return add(key, std::string(text)); }
    JsonRecord& add(const char* key, int64_t value);
    JsonRecord& add(const char* key, int value) { return add(key, int64_t(value)); }
    JsonRecord& add(const char* key, double value);
    JsonRecord& add(const char* key, bool value);
    JsonRecord& addNull(const char* key);
    JsonRecord& add(const char* key, const JsonRecord& object);
    // The other record's fields, in this one.
    JsonRecord& merge(const JsonRecord& fields);

    // The object on one line, without the line end.
    std::string text() const { return "{" + mBody + "}"; }

private:
    JsonRecord& raw(const char* key, const std::string& value);
    std::string mBody;
};

// A JSON string literal of Windows-1252 text.
std::string JsonString(const std::string& windows1252);

// The log file, appended to; a write that fails is told on stderr once, not ignored.
class StateLogFile {
public:
    StateLogFile() = default;
    ~StateLogFile();
    StateLogFile(const StateLogFile&) = delete;
    StateLogFile& operator=(const StateLogFile&) = delete;

    bool open(const std::string& path, std::string* error);
    void write(const std::string& line);
    bool failed() const { return mFailed; }

private:
    int mFd = -1;
    std::string mPath;
    bool mFailed = false;
};

} // namespace lobbyd
