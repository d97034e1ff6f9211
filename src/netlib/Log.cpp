/*
 * Formats each log line once and passes the same text to the consumers on a doubly linked list,
 * which their constructors join and destructors leave.
 */
#include "netlib/Log.h"

#include <cstdarg>
#include <cstdio>

namespace TNL {

namespace {
// Constant-initialized, so consumers built before main find it ready.
constinit LogConsumer* gFirstConsumer = nullptr;
} // namespace

LogConsumer::LogConsumer()
{
    mNext = gFirstConsumer;
    if (mNext)
        mNext->mPrev = this;
    gFirstConsumer = this;
}

LogConsumer::~LogConsumer()
{
    if (mPrev)
        mPrev->mNext = mNext;
    else if (gFirstConsumer == this)
        gFirstConsumer = mNext;
    if (mNext)
        mNext->mPrev = mPrev;
}

void logprintf(const char* format, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, format);
    // A longer line is cut to 4095 characters plus the terminator.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    for (LogConsumer* c = gFirstConsumer; c;) {
        // Read before the call, so a consumer may delete itself in logString.
        LogConsumer* next = c->mNext;
        c->logString(buffer);
        c = next;
    }
}

} // namespace TNL
