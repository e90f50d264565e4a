/*
 * Pins the behaviour of BigInt through its public operations: reading and printing decimal text,
 * conversion to and from built-in integers, ordering, streaming, the five arithmetic operators
 * checked against a table of worked results, powers, square roots and the errors each one raises.
 * Most cases are table rows walked by one loop, so a new case is a new row. Whenever a result
 * prints as zero, the tests also require the sign '+', so no negative zero can leak out. Operands
 * mix BigInt, long long and std::string on either side, which exercises the conversions the mixed
 * operators rely on.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "lib_utils/BigInt.hpp"

namespace {

// One row of the text test: the input and how it must print back, with signs and leading zeros
// normalised, so "-007" prints "-7".
struct TextCase {
  const char* text;
  const char* printed;
};

TEST(BigIntText, AcceptsDigitsWithOptionalSignAndLeadingZeros) {
  const TextCase cases[] = {
      {"0", "0"},   {"-0", "0"},   {"000", "0"}, {"-000", "0"}, {"+0", "0"},
      {"007", "7"}, {"-007", "-7"}, {"+5", "5"},  {"-9223372036854775808", "-9223372036854775808"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
  };
  for (const TextCase& c : cases) {
    BigInt n(std::string(c.text));
    EXPECT_EQ(n.to_string(), c.printed) << c.text;
    // A zero read from "-0" or "-000" must carry '+' as well as print "0", which is what lets it
    // equal the default BigInt checked below.
    if (n.digits() == "0") {
      EXPECT_EQ(n.sign_char(), '+') << c.text;
    }
  }
  EXPECT_EQ(BigInt(std::string("-0")), BigInt());
}

TEST(BigIntText, RefusesMalformedTextWithTheWholeText) {
  // The empty text and a lone sign hold no number: refused, not read as zero.
  for (const char* bad : {"", "+", "-", " 1", "1 ", "1.5", "--5", "+-5", "1e3", "12a"}) {
    try {
      BigInt n{std::string(bad)};
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const std::invalid_argument& e) {
      // The message quotes the whole input, so the blanks of " 1" and "1 " show in it.
      EXPECT_EQ(e.what(), "Expected an integer, got '" + std::string(bad) + "'");
    }
  }
  BigInt target = 5LL;
  // Assigning, adding or comparing against a string parses it first, so a malformed string throws
  // from any of these operators.
  EXPECT_THROW(target = std::string("-"), std::invalid_argument);
  EXPECT_EQ(target, 5LL);  // a failed assignment leaves the target unchanged
  EXPECT_THROW(target + std::string("x"), std::invalid_argument);
  EXPECT_THROW((void)(target < std::string("")), std::invalid_argument);
}

// -9223372036854775807LL - 1 spells the smallest long long, because the literal
// 9223372036854775808 does not fit; one past the largest long long must throw out_of_range rather
// than wrap.
TEST(BigIntConversion, BuiltInIntegersAndTheirLimits) {
  const BigInt min64(-9223372036854775807LL - 1);
  EXPECT_EQ(min64.to_string(), "-9223372036854775808");
  EXPECT_EQ(min64.to_long_long(), -9223372036854775807LL - 1);
  EXPECT_THROW(BigInt(std::string("9223372036854775808")).to_long_long(), std::out_of_range);
  EXPECT_EQ(BigInt(2147483647LL).to_int(), 2147483647);
  EXPECT_EQ(BigInt(-2147483648LL).to_int(), -2147483647 - 1);
  try {
    BigInt(2147483648LL).to_int();
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    // The message of the out_of_range thrown by to_int is pinned to "stoi".
    EXPECT_STREQ(e.what(), "stoi");
  }
}

TEST(BigIntCompare, OrdersBySignThenLengthThenDigits) {
  EXPECT_LT(BigInt(-10LL), BigInt(-9LL));
  EXPECT_LT(BigInt(-1LL), BigInt());
  EXPECT_LT(BigInt(9LL), BigInt(10LL));
  EXPECT_LT(BigInt(99LL), BigInt(100LL));
  EXPECT_GT(BigInt(100LL), BigInt(99LL));
  EXPECT_TRUE(BigInt(5LL) <= BigInt(5LL));
  EXPECT_TRUE(BigInt(5LL) >= BigInt(5LL));
  EXPECT_FALSE(BigInt(5LL) > BigInt(5LL));
  // Equality also holds with a long long or a numeric string on either side.
  EXPECT_TRUE(BigInt(std::string("12")) == 12LL);
  EXPECT_TRUE(12LL == BigInt(std::string("12")));
  EXPECT_TRUE(std::string("12") == BigInt(12LL));
  EXPECT_TRUE(5LL < BigInt(6LL));  // operands keep their order
  EXPECT_FALSE(BigInt(6LL) < 5LL);
  // Negating zero must not give a negative zero.
  EXPECT_EQ(-BigInt(), BigInt());
  EXPECT_EQ(-BigInt(-5LL), BigInt(5LL));
}

TEST(BigIntStream, WritesSignedDigitsAndReadsOneWord) {
  std::ostringstream out;
  out << BigInt(-12LL) << " " << BigInt(12LL);
  EXPECT_EQ(out.str(), "-12 12");
  std::istringstream in("  42 rest");
  BigInt n;
  in >> n;
  EXPECT_EQ(n, 42LL);
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, " rest");
  std::istringstream empty("   ");
  BigInt m = 7LL;
  // A stream holding only blanks fails the read, and the target is left as 0, not its old 7.
  empty >> m;
  EXPECT_TRUE(empty.fail());
  EXPECT_EQ(m, 0LL);
}

enum class Op { Add, Sub, Mul, Div, Mod };

// One row of the arithmetic table: two decimal operands, the operator and the result as it must
// print.
struct ArithCase {
  const char* a;
  Op op;
  const char* b;
  const char* expected;
};

TEST(BigIntArithmetic, MatchesTable) {
  // These are named strings so that their c_str() pointers stay valid while the table below uses
  // them.
  const std::string ten30_plus7 = "1000000000000000000000000000007";
  const std::string ten15 = "1000000000000000";
  // Division truncates toward zero, and the remainder takes the dividend's sign: -7 / 2 is -3 with
  // remainder -1, and 7 % -2 is 1. The squares of 3037000499 and 3037000500 fall on either side of
  // the largest long long, 9223372036854775807.
  const ArithCase cases[] = {
      {"99", Op::Add, "1", "100"},
      {"-5", Op::Add, "-7", "-12"},
      {"-5", Op::Add, "5", "0"},
      {"5", Op::Add, "-7", "-2"},
      {"-9", Op::Add, "4", "-5"},
      {"99999999999999999999999999999999", Op::Add, "1", "100000000000000000000000000000000"},
      {"100", Op::Sub, "1", "99"},
      {"5", Op::Sub, "5", "0"},
      {"3", Op::Sub, "5", "-2"},
      {"-3", Op::Sub, "-5", "2"},
      {"-5", Op::Sub, "-3", "-2"},
      {"-3", Op::Sub, "5", "-8"},
      {"100000000000000000000000000000000", Op::Sub, "1", "99999999999999999999999999999999"},
      {"3037000499", Op::Mul, "3037000499", "9223372030926249001"},
      {"3037000500", Op::Mul, "3037000500", "9223372037000250000"},
      {"12345678901234567890", Op::Mul, "98765432109876543210",
       "1219326311370217952237463801111263526900"},
      {"-99999999999999999999", Op::Mul, "99999999999999999999",
       "-9999999999999999999800000000000000000001"},
      {"-3", Op::Mul, "0", "0"},
      {"-1", Op::Mul, "7", "-7"},
      {"-2", Op::Mul, "-3", "6"},
      {"1", Op::Mul, "-9", "-9"},
      {"-7", Op::Div, "2", "-3"},
      {"7", Op::Div, "-2", "-3"},
      {"-7", Op::Div, "-2", "3"},
      {"5", Op::Div, "7", "0"},
      {"-5", Op::Div, "7", "0"},
      {"-123456789012345678901234567890", Op::Div, "1", "-123456789012345678901234567890"},
      {"123456789012345678901234567890", Op::Div, "-1", "-123456789012345678901234567890"},
      {ten30_plus7.c_str(), Op::Div, ten15.c_str(), ten15.c_str()},
      {ten30_plus7.c_str(), Op::Mod, ten15.c_str(), "7"},
      {"1000000000000000000000000000000", Op::Div, "1000000000000000000000000000000", "1"},
      {"1219326311370217952237463801111263526900", Op::Div, "98765432109876543210",
       "12345678901234567890"},
      {"-1219326311370217952237463801111263526907", Op::Mod, "98765432109876543210", "-7"},
      {"-7", Op::Mod, "2", "-1"},
      {"7", Op::Mod, "-2", "1"},
      {"-6", Op::Mod, "3", "0"},
      {"5", Op::Mod, "7", "5"},
      {"7", Op::Mod, "7", "0"},
      {"123456789012345678901234567890", Op::Mod, "1", "0"},
  };
  for (const ArithCase& c : cases) {
    const BigInt a{std::string(c.a)}, b{std::string(c.b)};
    BigInt r;
    switch (c.op) {
      case Op::Add: r = a + b; break;
      case Op::Sub: r = a - b; break;
      case Op::Mul: r = a * b; break;
      case Op::Div: r = a / b; break;
      case Op::Mod: r = a % b; break;
    }
    // The operator prints as its enum index, from 0 for Add to 4 for Mod.
    EXPECT_EQ(r.to_string(), c.expected) << c.a << " op" << static_cast<int>(c.op) << " " << c.b;
    if (r.digits() == "0") {
      EXPECT_EQ(r.sign_char(), '+') << c.a << " " << c.b;
    }
  }
}

TEST(BigIntArithmetic, ProductAndQuotientAgreeOnLargeOperands) {
  // Karatsuba against long division, with carries across many digits.
  const BigInt a = pow(BigInt(std::string("987654321987654321")), 5) - 1LL;
  const BigInt b = pow(BigInt(std::string("123456789")), 7) + 3LL;
  // Because product is an exact multiple of b, dividing back must give exactly a with no
  // remainder; adding 17, which is smaller than a, must leave 17 modulo a.
  const BigInt product = a * b;
  EXPECT_EQ(product / b, a);
  EXPECT_EQ(product % b, 0LL);
  EXPECT_EQ((product + 17LL) % a, 17LL);
  // The negated product checks a negative dividend on the same large operands.
  EXPECT_EQ(-product / a, -b);
}

TEST(BigIntArithmetic, DivisionByZeroRaises) {
  // Every dividend, zero included, must raise logic_error, whether the divisor is a BigInt or a
  // long long.
  for (const BigInt& dividend : {BigInt(), BigInt(5LL), BigInt(-5LL)}) {
    try {
      (void)(dividend / BigInt());
      ADD_FAILURE();
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Attempted division by zero");
    }
    EXPECT_THROW((void)(dividend % 0LL), std::logic_error);
  }
  BigInt x = 9LL;
  // A failed compound division leaves x at 9.
  EXPECT_THROW(x /= 0LL, std::logic_error);
  EXPECT_EQ(x, 9LL);
}

TEST(BigIntArithmetic, MixedOperandsAndCompoundForms) {
  BigInt x = 10LL;
  EXPECT_EQ(x + 5LL, 15LL);
  EXPECT_EQ(5LL - x, -5LL);
  EXPECT_EQ(std::string("100") / x, 10LL);
  EXPECT_EQ(x * std::string("-3"), -30LL);
  x += std::string("5");
  x *= 2LL;
  x -= BigInt(1LL);
  x %= 7LL;
  EXPECT_EQ(x, 1LL);  // (10 + 5) * 2 - 1 = 29, 29 % 7 = 1
  BigInt y = 5LL;
  // Postfix forms return the old value and prefix forms return the updated object itself, which
  // ++y returning y's own address shows.
  EXPECT_EQ(y++, 5LL);
  EXPECT_EQ(y, 6LL);
  EXPECT_EQ(&++y, &y);
  EXPECT_EQ(y, 7LL);
  EXPECT_EQ(y--, 7LL);
  EXPECT_EQ(--y, 5LL);
}

TEST(BigIntPow, PowersAndTheirErrors) {
  EXPECT_EQ(pow(2LL, 10), 1024LL);
  EXPECT_EQ(pow(-2LL, 3), -8LL);
  EXPECT_EQ(pow(-2LL, 2), 4LL);
  EXPECT_EQ(pow(7LL, 0), 1LL);
  EXPECT_EQ(pow(0LL, 3), 0LL);
  // A negative exponent gives 0 unless the base is 1 or -1, since 1 / 5 truncates to 0.
  EXPECT_EQ(pow(5LL, -1), 0LL);
  EXPECT_EQ(pow(1LL, -3), 1LL);
  // A negative base with a negative exponent follows the exponent's parity.
  EXPECT_EQ(pow(-1LL, -3), -1LL);
  EXPECT_EQ(pow(-1LL, -2), 1LL);
  EXPECT_EQ(pow(std::string("2"), 100).to_string(), "1267650600228229401496703205376");
  // Zero to the power zero and zero to a negative power are both refused with logic_error.
  EXPECT_THROW(pow(0LL, 0), std::logic_error);
  EXPECT_THROW(pow(0LL, -1), std::logic_error);
  // big_pow10(k) gives 10 to the power k, so big_pow10(0) is 1.
  EXPECT_EQ(big_pow10(0), 1LL);
  EXPECT_EQ(big_pow10(3), 1000LL);
}

// sqrt returns the largest integer whose square does not exceed n, so 15 gives 3 and 16 gives 4;
// the last row sits one below a square near the long long limit.
TEST(BigIntSqrt, IsTheFloorOfTheRoot) {
  const struct {
    long long n, root;
  } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {8, 2}, {15, 3}, {16, 4}, {48, 6}, {63, 7},
               {99, 9}, {100, 10}, {120, 10}, {9999, 99}, {3037000499LL * 3037000499LL - 1, 3037000498LL}};
  for (const auto& c : cases) EXPECT_EQ(sqrt(BigInt(c.n)), c.root) << c.n;
  EXPECT_EQ(sqrt(big_pow10(20)), big_pow10(10));
  // big is an exact square beyond the long long range, so one less than it must drop the root by
  // one.
  const BigInt big = pow(BigInt(std::string("123456789123456789")), 2);
  EXPECT_EQ(sqrt(big - 1LL).to_string(), "123456789123456788");
  EXPECT_EQ(sqrt(big).to_string(), "123456789123456789");
  // A negative input throws invalid_argument, unlike division by zero, which throws logic_error.
  EXPECT_THROW(sqrt(BigInt(-1LL)), std::invalid_argument);
}

}  // namespace
