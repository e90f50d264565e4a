#pragma once
// Shared set-up for the engine tests: the curve module once per process and
// nested OpenMP teams as the service enables them.

#include <omp.h>

#include <gtest/gtest.h>

#include "libff/common/profiling.hpp"
#include "snark/curve/field.hpp"

namespace engine_test {

using FieldT = ethsnarks::FieldT;

class FieldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        libff::init_mcl_bn128_params();
        omp_set_max_active_levels(5);
        libff::inhibit_profiling_info = true;
        libff::inhibit_profiling_counters = true;
    }
};

inline std::vector<FieldT> random_vector(size_t n)
{
    std::vector<FieldT> v(n);
    for (auto& x : v) {
        x = FieldT::random_element();
    }
    return v;
}

}  // namespace engine_test
