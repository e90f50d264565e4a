// Shared set-up of the curve tests.
#pragma once

#include <gtest/gtest.h>

#include "libff/common/profiling.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"

class CurveTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test: profiling output is silenced and the public
    // parameters are set up.
    static void SetUpTestSuite()
    {
        libff::inhibit_profiling_info = true;
        libff::inhibit_profiling_counters = true;
        libff::mcl_bn128_pp::init_public_params();
    }
};
