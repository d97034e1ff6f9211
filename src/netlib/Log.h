#pragma once
// Log lines go to every registered consumer, newest first. Never log secrets.

namespace TNL {

void logprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

class LogConsumer {
public:
    // Registers itself; safe in static objects built before main.
    LogConsumer();
    virtual ~LogConsumer();
    LogConsumer(const LogConsumer&) = delete;
    LogConsumer& operator=(const LogConsumer&) = delete;

    virtual void logString(const char* string) = 0;

private:
    friend void logprintf(const char*, ...);
    LogConsumer* mNext = nullptr;
    LogConsumer* mPrev = nullptr;
};

} // namespace TNL
