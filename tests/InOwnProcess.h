// The body in a fresh process (this test binary started again for the
// running test alone), for tests that need what a process keeps once: SDL's
// first audio driver, the audio library's first enumerator and device, a
// mixing clock. Its failures fail the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

template <class Body>
void InOwnProcess(Body body)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            body();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
