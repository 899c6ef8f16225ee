// One reset for a test process: every module's <Module>_ResetState() that
// this binary links, from the top layer down (a module's reset may still use
// the modules below it). Fixtures call it instead of assigning globals by
// hand; a test then stages only what it needs.
#pragma once

#include <gtest/gtest.h>

void TestState_ResetAll();

// A fixture that starts and ends each test from the reset state.
class FreshStateTest : public ::testing::Test {
protected:
    void SetUp() override { TestState_ResetAll(); }
    void TearDown() override { TestState_ResetAll(); }
};
