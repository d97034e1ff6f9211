#pragma once

#include "netlib/Log.h"

// The program's log sink: every line logged through TNL::logprintf is written to
// standard output as it stands, followed by "\r\n". Building it registers it.
class TraceLogConsumer : public TNL::LogConsumer {
public:
    void logString(const char* line) override;
};

extern TraceLogConsumer gTraceLogConsumer;
