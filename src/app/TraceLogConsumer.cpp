#include "app/TraceLogConsumer.h"

#include <cstdio>
#include <cstring>

void TraceLogConsumer::logString(const char* line)
{
    // Written even under a debugger: there is no debugger output channel here that would
    // carry the line instead, and a lost log line helps nobody.
    if (!line)
        line = "";
    std::fwrite(line, 1, std::strlen(line), stdout);
    std::fwrite("\r\n", 1, 2, stdout);
    std::fflush(stdout);
}
