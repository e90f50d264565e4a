#pragma once
// Engine tests that need the points and the pairing.

#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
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

using oxel_test::TempDir;

}  // namespace engine_test
