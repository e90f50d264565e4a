// Float codes of amounts and fees: the encoder and the in-circuit decoder.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "board_fixture.hpp"

namespace oxel {
namespace testing {
namespace {

// Builds 10^k by multiplying k times; pow10(0) is 1.
BigInt pow10(unsigned int k) {
  BigInt result = 1;
  for (unsigned int i = 0; i < k; ++i) result *= 10LL;
  return result;
}

// Converts through the decimal string, so any BigInt below the field modulus maps to the same
// number as a field element.
FieldT toField(const BigInt& value) { return FieldT(value.to_string()); }

struct FloatCase {
  std::string value;
  uint32_t code;
};

class FloatEncodingTest : public BoardTest {};

TEST_F(FloatEncodingTest, Float16Codes) {
  // A code is (exponent << 11) + mantissa and decodes to mantissa * 10^exponent. For example 2252
  // = 2048 + 204, which is exponent 1 and mantissa 204, giving 2040. Values up to 2047 encode
  // exactly. Larger values keep their leading digits and truncate the rest.
  const std::vector<FloatCase> cases = {
      {"0", 0},
      {"1", 1},
      {"9", 9},
      {"2047", 2047},                        // largest exact value
      {"2048", 2252},                        // exponent 1, mantissa 204: decodes to 2040
      {"2049", 2252},
      {"20470", 4095},                       // largest value of exponent 1
      {"20471", 4300},                       // exponent 2, mantissa 204: decodes to 20400
      {"123456789", 11474},                  // exponent 5, mantissa 1234
      {"1000000000000000000", 31720},        // exponent 15, mantissa 1000
      {"79228162514264337593543950335", 54040},  // 2^96 - 1: exponent 26, mantissa 792
      {"20470000000000000000000000000000000", 65535},  // largest encodable value
  };
  // Each value is encoded both from a BigInt and from a field element, and the two paths must
  // agree.
  for (const auto& c : cases) {
    EXPECT_EQ(toFloat(BigInt(c.value), Float16Encoding), c.code) << c.value;
    EXPECT_EQ(toFloat(FieldT(c.value), Float16Encoding), c.code) << c.value;
  }
}

TEST_F(FloatEncodingTest, Float24Codes) {
  // The 24-bit layout has 19 mantissa bits. For example 576716 = 524288 + 52428, which is exponent
  // 1 and mantissa 52428.
  const std::vector<FloatCase> cases = {
      {"0", 0},
      {"524287", 524287},
      {"524288", 576716},  // exponent 1, mantissa 52428: decodes to 524280
      {"5242870", 1048575},
      {"5242871", 1101004},
      {"1000000000000000000", 6915744},
      {"79228162514264337593543950335", 12662140},  // 2^96 - 1: exponent 24, mantissa 79228
      {"5242870000000000000000000000000000000", 16777215},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toFloat(BigInt(c.value), Float24Encoding), c.code) << c.value;
    EXPECT_EQ(toFloat(FieldT(c.value), Float24Encoding), c.code) << c.value;
  }
}

TEST_F(FloatEncodingTest, EveryExponentBoundary) {
  for (const FloatEncoding& encoding : {Float16Encoding, Float24Encoding}) {
    const uint32_t m = encoding.numBitsMantissa;
    // For Float16 this is 2047; for Float24 it is 524287.
    const long long maxMantissa = (1LL << m) - 1;
    // Above exponent 0 the smallest mantissa is maxMantissa / 10 (truncated).
    const long long smallestMantissa = maxMantissa / 10;
    for (uint32_t e = 0; e < 32; ++e) {
      // `top` is the largest value with exponent e, and it encodes exactly. For Float16 with e =
      // 1, 20470 gives (1 << 11) + 2047 = 4095. One more needs exponent e + 1 with mantissa
      // floor(2047.1 / 10) = 204, giving 4300.
      const BigInt top = BigInt(maxMantissa) * pow10(e);
      EXPECT_EQ(toFloat(top, encoding), (e << m) + uint32_t(maxMantissa)) << e;
      // Exponent 31 is the highest, so top + 1 at e = 31 has no next code.
      if (e < 31) {
        EXPECT_EQ(toFloat(top + 1LL, encoding), ((e + 1) << m) + uint32_t(smallestMantissa)) << e;
      }
    }
  }
}

TEST_F(FloatEncodingTest, ValuesAboveTheLargestAreRejected) {
  struct Case {
    FloatEncoding encoding;
    std::string tooLarge;
    std::string largest;
  };
  const std::vector<Case> cases = {
      {Float16Encoding, "20470000000000000000000000000000001", "20470000000000000000000000000000000"},
      {Float24Encoding, "5242870000000000000000000000000000001",
       "5242870000000000000000000000000000000"},
  };
  // toFloat prints a "Validate Failed" line to stdout, naming the value and the largest encodable
  // one, before it throws runtime_error. The test captures stdout to check that text.
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(toFloat(BigInt(c.tooLarge), c.encoding), std::runtime_error);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Validate Failed: [value <= maxValue]"), std::string::npos) << log;
    EXPECT_NE(log.find(c.tooLarge + " vs. " + c.largest + ","), std::string::npos) << log;
    EXPECT_THROW(toFloat(FieldT(c.tooLarge), c.encoding), std::runtime_error);
  }
  // The largest field element is far beyond both encodings.
  ::testing::internal::CaptureStdout();
  // -1 is the largest field element. Its stdout is captured only to keep the test output quiet.
  EXPECT_THROW(toFloat(-FieldT::one(), Float24Encoding), std::runtime_error);
  ::testing::internal::GetCapturedStdout();
}

TEST_F(FloatEncodingTest, DecodedValuesStayWithinTheAccuracyBounds) {
  struct Case {
    FloatEncoding encoding;
    Accuracy accuracy;
    unsigned int maxDigits;
  };
  // maxDigits is the digit count of the largest encodable value: 2047 followed by 31 zeros has 35
  // digits, and 524287 followed by 31 zeros has 37.
  const std::vector<Case> cases = {{Float16Encoding, Float16Accuracy, 35},
                                   {Float24Encoding, Float24Accuracy, 37}};
  std::mt19937_64 random(20240101);
  for (const auto& c : cases) {
    const uint32_t maxMantissa = (1u << c.encoding.numBitsMantissa) - 1;
    std::vector<BigInt> values;
    // Around every power of ten and every exponent boundary, plus random
    // values of every length up to the largest encodable one.
    for (unsigned int k = 0; k < c.maxDigits - 1; ++k) {
      for (long long delta : {-1LL, 0LL, 1LL}) {
        values.push_back(pow10(k) + delta);
        if (k < 31) values.push_back(BigInt(static_cast<long long>(maxMantissa)) * pow10(k) + delta);
      }
    }
    for (int i = 0; i < 2000; ++i) {
      // Random lengths run from 1 to maxDigits - 1 digits, so no random value is too large to
      // encode.
      const unsigned int digits = 1 + random() % (c.maxDigits - 1);
      std::string text;
      for (unsigned int d = 0; d < digits; ++d) text += char('0' + random() % 10);
      values.push_back(BigInt(text));
    }
    for (const BigInt& exact : values) {
      if (exact < 0LL) continue;
      const BigInt decoded = fromFloat(toFloat(exact, c.encoding), c.encoding);
      // Decoding never rounds up. Its relative loss is bounded: exact * numerator <= decoded *
      // denominator means decoded / exact >= numerator / denominator.
      EXPECT_LE(decoded, exact);
      EXPECT_LE(exact * static_cast<long long>(c.accuracy.numerator),
                decoded * static_cast<long long>(c.accuracy.denominator))
          << exact << " decodes to " << decoded;
    }
  }
}

TEST_F(FloatEncodingTest, DecodedValues) {
  struct Case {
    FloatEncoding encoding;
    uint32_t code;
    BigInt value;
  };
  // Decoding multiplies the mantissa by 10^exponent. Code 11474 = 5 * 2048 + 1234 gives 1234 *
  // 10^5.
  const std::vector<Case> cases = {
      {Float16Encoding, 0, 0LL},
      {Float16Encoding, 2047, 2047LL},
      {Float16Encoding, 2252, 2040LL},
      {Float16Encoding, 4300, 20400LL},
      {Float16Encoding, 11474, 123400000LL},
      {Float16Encoding, 65535, BigInt(2047LL) * pow10(31)},
      {Float16Encoding, 65536 + 5, 5LL},  // bits above the code's width are not read
      {Float24Encoding, 576716, 524280LL},
      {Float24Encoding, 6915744, pow10(18)},
      {Float24Encoding, 16777215, BigInt(524287LL) * pow10(31)},
  };
  // In the 65536 + 5 case only the low 16 bits are read, so that code decodes as 5.
  for (const auto& c : cases) EXPECT_EQ(fromFloat(c.code, c.encoding), c.value) << c.code;
}

TEST_F(FloatEncodingTest, FieldFormMatchesBigIntForm) {
  EXPECT_EQ(toFloat(FieldT::zero(), Float16Encoding), 0u);
  EXPECT_EQ(fieldToBigInt(FieldT::zero()), BigInt(0LL));
  // fieldToBigInt returns the canonical integer, so -1 comes back as the field modulus minus one,
  // not as a negative number.
  EXPECT_EQ(fieldToBigInt(-FieldT::one()),
            BigInt("21888242871839275222246405745257275088548364400416034343698204186575808495616"));
  std::mt19937_64 random(7);
  for (int i = 0; i < 200; ++i) {
    // Joins two random numbers into decimal strings of up to 14 digits, all far below the field
    // modulus.
    std::string text = std::to_string(random() % 1000000000ULL) + std::to_string(random() % 100000ULL);
    EXPECT_EQ(toFloat(FieldT(text), Float24Encoding), toFloat(BigInt(text), Float24Encoding)) << text;
  }
}

// ------------------------------------------------------------ FloatGadget

class FloatGadgetTest : public BoardTest {};

TEST_F(FloatGadgetTest, SizesOfBothEncodings) {
  struct Case {
    FloatEncoding encoding;
    size_t variables;
    size_t constraints;
  };
  // The variable counts equal bits + values + 5 multipliers + 5 ternaries: 16 + 16 + 10 = 42, and
  // 24 + 24 + 10 = 58. Constraints are counted only after generate_r1cs_constraints, because the
  // constructor adds none.
  for (const Case& c : std::vector<Case>{{Float16Encoding, 42, 47}, {Float24Encoding, 58, 63}}) {
    // A fresh ConstantsBoard per encoding keeps the counts free of the other encoding's gadget.
    ConstantsBoard board;
    const size_t variablesBefore = board.pb.num_variables();
    const size_t constraintsBefore = board.pb.num_constraints();
    FloatGadget gadget(board.pb, board.constants, c.encoding, "float");
    EXPECT_EQ(board.pb.num_variables() - variablesBefore, c.variables);
    gadget.generate_r1cs_constraints();
    EXPECT_EQ(board.pb.num_constraints() - constraintsBefore, c.constraints);
  }
}

TEST_F(FloatGadgetTest, LayoutIsBitsThenValuesThenAlternatingMultipliersAndTernaries) {
  ConstantsBoard board;
  // The gadget allocates its variables consecutively from next_free_var. The five multipliers and
  // five ternary results interleave after the 16 bits and 16 values.
  const uint32_t first = board.pb.next_free_var;
  FloatGadget gadget(board.pb, board.constants, Float16Encoding, "float");
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(gadget.bits[i].index, first + i);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(gadget.values[i].index, first + 16 + i);
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(gadget.baseMultipliers[k].index, first + 32 + 2 * k);
    EXPECT_EQ(gadget.ternaries[k].result().index, first + 33 + 2 * k);
  }
}

TEST_F(FloatGadgetTest, DecodesKnownCodes) {
  struct Case {
    uint32_t code;
    std::string value;
    uint32_t mantissa;
  };
  const std::vector<Case> cases = {{0, "0", 0},
                                   {1, "1", 1},
                                   {2047, "2047", 2047},
                                   {2252, "2040", 204},
                                   {11474, "123400000", 1234},
                                   {65535, "20470000000000000000000000000000000", 2047},
                                   {65536 + 5, "5", 5}};  // bits above the code are ignored
  for (const auto& c : cases) {
    ConstantsBoard board;
    FloatGadget gadget(board.pb, board.constants, Float16Encoding, "float");
    gadget.generate_r1cs_constraints();
    gadget.generate_r1cs_witness(FieldT(static_cast<long>(c.code)));
    EXPECT_EQ(board.pb.val(gadget.result()), FieldT(c.value)) << c.code;
    // values[10] is the value of the eleven low bits, which is the mantissa.
    EXPECT_EQ(board.pb.val(gadget.values[10]), FieldT(static_cast<long>(c.mantissa)));
    // Each multiplier is the square of the previous one: 10^(2^k) for k = 0 to 4. Together they
    // can reach 10^31.
    const std::vector<std::string> multipliers = {"10", "100", "10000", "100000000",
                                                  "10000000000000000"};
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(board.pb.val(gadget.baseMultipliers[k]), FieldT(multipliers[k]));
    }
    EXPECT_TRUE(holds(board.pb)) << c.code;
  }
}

TEST_F(FloatGadgetTest, CircuitDecodingEqualsPlainDecoding) {
  std::mt19937 random(99);
  for (const FloatEncoding& encoding : {Float16Encoding, Float24Encoding}) {
    ConstantsBoard board;
    FloatGadget gadget(board.pb, board.constants, encoding, "float");
    gadget.generate_r1cs_constraints();
    // The number of distinct codes: 2^16 or 2^24.
    const uint32_t codes = 1u << (encoding.numBitsExponent + encoding.numBitsMantissa);
    for (int i = 0; i < 300; ++i) {
      // The first two iterations always cover the lowest code and the all-ones code. The rest are
      // random.
      const uint32_t code = (i < 2) ? (i == 0 ? 0 : codes - 1) : random() % codes;
      // The one gadget is reused for every code. Each witness call overwrites all its variables.
      gadget.generate_r1cs_witness(FieldT(static_cast<long>(code)));
      EXPECT_EQ(board.pb.val(gadget.result()), toField(fromFloat(code, encoding))) << code;
      EXPECT_TRUE(holds(board.pb)) << code;
    }
  }
}

TEST_F(FloatGadgetTest, NonBooleanBitsOrAMissingOneLeaveTheBoardUnsatisfied) {
  {
    ConstantsBoard board;
    FloatGadget gadget(board.pb, board.constants, Float16Encoding, "float");
    gadget.generate_r1cs_constraints();
    gadget.generate_r1cs_witness(FieldT(11474));
    // A bit of 2 breaks that bit's boolean constraint, even though the witness was otherwise
    // correct.
    board.pb.val(gadget.bits[3]) = FieldT(2);
    EXPECT_FALSE(holds(board.pb));
  }
  {
    // The constants' witness was never generated, so `one` holds zero.
    initField();
    ProtoboardT pb;
    Constants constants(pb, "constants");
    constants.generate_r1cs_constraints();
    FloatGadget gadget(pb, constants, Float16Encoding, "float");
    gadget.generate_r1cs_constraints();
    gadget.generate_r1cs_witness(FieldT(11474));
    EXPECT_FALSE(holds(pb));
  }
}

TEST_F(FloatGadgetTest, CopyNamesTheSameVariables) {
  ConstantsBoard board;
  FloatGadget gadget(board.pb, board.constants, Float24Encoding, "float");
  const size_t variables = board.pb.num_variables();
  // Copying allocates no new variables; the copy refers to the original's variables.
  FloatGadget copy(gadget);
  EXPECT_EQ(board.pb.num_variables(), variables);
  EXPECT_EQ(copy.result().index, gadget.result().index);
  const size_t start = board.pb.num_constraints();
  gadget.generate_r1cs_constraints();
  const size_t count = board.pb.num_constraints() - start;
  copy.generate_r1cs_constraints();
  // Both the original and the copy add the same number of constraints.
  ASSERT_EQ(board.pb.num_constraints() - start, 2 * count);
  const auto& constraints = board.pb.constraint_system.constraints;
  // Terms are compared by variable index and coefficient index, since coefficients are stored as
  // indices into ConstantStorage.
  auto same = [](const libsnark::linear_combination_light<FieldT>& a,
                 const libsnark::linear_combination_light<FieldT>& b) {
    if (a.terms.size() != b.terms.size()) return false;
    for (size_t i = 0; i < a.terms.size(); ++i) {
      if (a.terms[i].index != b.terms[i].index || a.terms[i].coeff_index != b.terms[i].coeff_index)
        return false;
    }
    return true;
  };
  for (size_t i = 0; i < count; ++i) {
    const auto& original = *constraints[start + i];
    const auto& copied = *constraints[start + count + i];
    EXPECT_TRUE(same(original.getA(), copied.getA()) && same(original.getB(), copied.getB()) &&
                same(original.getC(), copied.getC()))
        << i;
  }
}

}  // namespace
}  // namespace testing
}  // namespace oxel
