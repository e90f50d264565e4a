#pragma once
// Engine tests that need the points and the pairing.

#include <string>

#include <gtest/gtest.h>

#include "field_fixture.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"

namespace engine_test {

class CurveTest : public FieldTest {
protected:
    static void SetUpTestSuite()
    {
        FieldTest::SetUpTestSuite();
        libff::mcl_bn128_pp::init_public_params();
    }
};

// A fresh path in the test's temporary directory.
inline std::string temp_path(const std::string& name)
{
    return ::testing::TempDir() + "engine_" + name;
}

}  // namespace engine_test
