// A test that cannot run here for want of a tool (Xvfb, X fonts, a GL context, a data folder)
// skips with its reason; under CI=true, where the tools belong, that is a failure instead.
#pragma once

#include <gtest/gtest.h>

namespace korvana_test {

// Whether a missing tool fails the test (CI=true) rather than skipping it.
bool MissingToolFails();

} // namespace korvana_test

#define KORVANA_SKIP_FOR_MISSING(reason)                                            \
    do {                                                                            \
        if (::korvana_test::MissingToolFails()) {                                   \
            GTEST_FAIL() << reason << " (CI=true: a missing tool fails the test)";  \
        } else {                                                                    \
            GTEST_SKIP() << reason;                                                 \
        }                                                                           \
    } while (0)
