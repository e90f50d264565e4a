/*
 * Signed arbitrary-precision integers held as a decimal magnitude string with no leading zeros
 * plus a sign character, where zero always carries '+'. The unnamed-namespace helpers do
 * arithmetic on magnitude strings only. They fall back to native long long arithmetic when the
 * operands are small enough. Member operators pick the result's sign, then pass the magnitude
 * through from_parts, which restores the normal form that comparison and equality rely on. The
 * long long and string overloads convert their operand through a constructor and delegate, and
 * pow, sqrt and abs are built on the operators.
 */
#include "lib_utils/BigInt.hpp"

#include <istream>
#include <ostream>
#include <stdexcept>

namespace {

// Largest magnitude whose square fits a signed 64-bit integer.
const long long FLOOR_SQRT_LLONG_MAX = 3037000499LL;
// Decimal text of the largest long long; comparing against it before calling std::stoll keeps that
// call from throwing out_of_range.
const char* const LLONG_MAX_DIGITS = "9223372036854775807";

// Magnitude comparison of digit texts without leading zeros.
int compare_digits(const std::string& a, const std::string& b) {
  // The longer text is larger; equal lengths compare character by character, which matches numeric
  // order only when neither has leading zeros.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool fits(const std::string& digits, const std::string& bound) {
  return compare_digits(digits, bound) <= 0;
}

// The smaller operand comes back left-padded, so both indices line up, and sum has one extra
// leading place for the final carry. For 95 + 7: 5 + 7 = 12 writes 2 and carries 1, then 9 + 0 + 1
// writes 0 and carries 1, giving "102".
std::string add_digits(const std::string& a, const std::string& b) {
  std::pair<std::string, std::string> ls = get_larger_and_smaller(a, b);
  const std::string& large = ls.first;
  const std::string& small = ls.second;
  std::string sum(large.size() + 1, '0');
  int carry = 0;
  for (size_t i = large.size(); i-- > 0;) {
    int s = (large[i] - '0') + (small[i] - '0') + carry;
    sum[i + 1] = static_cast<char>('0' + s % 10);
    carry = s / 10;
  }
  sum[0] = static_cast<char>('0' + carry);
  strip_leading_zeroes(sum);
  return sum;
}

// large - small, where large >= small.
std::string subtract_digits(const std::string& large, std::string small) {
  // small is padded to large's length so the digits align. For 100 - 1 the borrow runs through two
  // places, giving "099", and stripping makes it "99".
  add_leading_zeroes(small, large.size() - small.size());
  std::string diff(large.size(), '0');
  int borrow = 0;
  for (size_t i = large.size(); i-- > 0;) {
    int d = (large[i] - '0') - (small[i] - '0') - borrow;
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += 10;
    diff[i] = static_cast<char>('0' + d);
  }
  strip_leading_zeroes(diff);
  return diff;
}

std::string multiply_digits(const std::string& a, const std::string& b) {
  if (a == "0" || b == "0") return "0";
  if (a == "1") return b;
  if (b == "1") return a;
  // Both operands at or below the bound means the product is at most the bound squared, which fits
  // a long long.
  const std::string bound = std::to_string(FLOOR_SQRT_LLONG_MAX);
  if (fits(a, bound) && fits(b, bound)) return std::to_string(std::stoll(a) * std::stoll(b));

  // Karatsuba: three half-size products instead of four.
  std::pair<std::string, std::string> ls = get_larger_and_smaller(a, b);
  const size_t n = ls.first.size();
  const size_t high = n / 2;
  const size_t low = n - high;
  // Pieces are stripped because the padded smaller operand and inner zeros (a low half like "05")
  // would otherwise break compare_digits and fits in the recursive calls.
  auto part = [](const std::string& s, size_t from, size_t count) {
    std::string p = s.substr(from, count);
    strip_leading_zeroes(p);
    return p;
  };
  // Both operands are split at the larger one's length n: the top n / 2 digits and the low n - n /
  // 2 digits. On small numbers the pattern is 5678 × 1234: 56 × 12 = 672, 78 × 34 = 2652, 134 × 46
  // - 672 - 2652 = 2840, then 6720000 + 284000 + 2652 = 7006652.
  const std::string l_hi = part(ls.first, 0, high), l_lo = part(ls.first, high, low);
  const std::string s_hi = part(ls.second, 0, high), s_lo = part(ls.second, high, low);
  std::string p_hi = multiply_digits(l_hi, s_hi);
  const std::string p_lo = multiply_digits(l_lo, s_lo);
  std::string p_mid = subtract_digits(
      subtract_digits(multiply_digits(add_digits(l_hi, l_lo), add_digits(s_hi, s_lo)), p_hi), p_lo);
  // Zero products are not shifted, so "0" never becomes a text with leading zeros.
  if (p_hi != "0") add_trailing_zeroes(p_hi, 2 * low);
  if (p_mid != "0") add_trailing_zeroes(p_mid, low);
  return add_digits(add_digits(p_hi, p_mid), p_lo);
}

// Schoolbook long division of magnitudes; divisor is not zero.
std::pair<std::string, std::string> divmod_digits(const std::string& dividend,
                                                  const std::string& divisor) {
  if (compare_digits(dividend, divisor) < 0) return {"0", dividend};
  if (fits(dividend, LLONG_MAX_DIGITS) && fits(divisor, LLONG_MAX_DIGITS)) {
    const long long d = std::stoll(dividend), v = std::stoll(divisor);
    return {std::to_string(d / v), std::to_string(d % v)};
  }
  std::string quotient;
  quotient.reserve(dividend.size());
  std::string remainder = "0";
  for (char digit : dividend) {
    // Replacing a zero remainder instead of appending keeps it free of leading zeros. The
    // remainder is below the divisor before each digit comes down, so q stays in 0..9.
    remainder = remainder == "0" ? std::string(1, digit) : remainder + digit;
    int q = 0;
    while (compare_digits(remainder, divisor) >= 0) {
      remainder = subtract_digits(remainder, divisor);
      ++q;
    }
    quotient += static_cast<char>('0' + q);
  }
  strip_leading_zeroes(quotient);
  return {quotient, remainder};
}

// Normalises the result: strips leading zeros and never yields a negative zero.
BigInt from_parts(std::string digits, bool negative) {
  strip_leading_zeroes(digits);
  if (negative && digits != "0") digits.insert(digits.begin(), '-');
  return BigInt(digits);
}

}  // namespace

// An empty text passes this test, which is why the constructor checks for an empty magnitude
// first.
bool is_valid_number(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An all-zero or empty text becomes "0".
void strip_leading_zeroes(std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    digits = "0";
  } else {
    digits.erase(0, first);
  }
}

void add_leading_zeroes(std::string& digits, size_t count) { digits.insert(0, count, '0'); }

void add_trailing_zeroes(std::string& digits, size_t count) { digits.append(count, '0'); }

// Returns copies with the smaller left-padded to the larger's length. Same-length texts compare as
// strings, and equal inputs both come back unchanged.
std::pair<std::string, std::string> get_larger_and_smaller(const std::string& a,
                                                           const std::string& b) {
  std::string larger = b, smaller = a;
  if (a.size() > b.size() || (a.size() == b.size() && a > b)) {
    larger = a;
    smaller = b;
  }
  add_leading_zeroes(smaller, larger.size() - smaller.size());
  return {larger, smaller};
}

// Counts by repeated addition, so the number of steps equals the quotient. With positive operands,
// 17 / 5 stops at total 20, steps back to 3 and gives remainder 17 - 15 = 2. For 3 / 5 the loop is
// skipped and the result is 0 with remainder 3.
std::pair<BigInt, BigInt> divide(const BigInt& dividend, const BigInt& divisor) {
  if (divisor == 0LL) throw std::logic_error("Attempted division by zero");
  BigInt quotient = 1;
  BigInt total = divisor;
  while (total < dividend) {
    ++quotient;
    total += divisor;
  }
  if (total > dividend) {
    --quotient;
    return {quotient, dividend - (total - divisor)};
  }
  return {quotient, BigInt()};
}

BigInt::BigInt() : value("0"), sign('+') {}

// The sign is taken from the text, not by negating the number, so the smallest long long converts
// without overflow.
BigInt::BigInt(const long long& number) : value(std::to_string(number)), sign('+') {
  if (number < 0) {
    sign = '-';
    value.erase(0, 1);
  }
}

// Takes one optional '+' or '-' followed by digits only; whitespace or any other character throws.
// "-000" becomes 0 with sign '+'.
BigInt::BigInt(const std::string& text) : value(text), sign('+') {
  // An empty text or a lone sign holds no number and is refused like any
  // other malformed text.
  const bool has_sign = !text.empty() && (text[0] == '+' || text[0] == '-');
  const std::string magnitude = has_sign ? text.substr(1) : text;
  if (magnitude.empty() || !is_valid_number(magnitude)) {
    throw std::invalid_argument("Expected an integer, got '" + text + "'");
  }
  value = magnitude;
  sign = has_sign ? text[0] : '+';
  strip_leading_zeroes(value);
  if (value == "0") sign = '+';
}

// If the conversion throws, the assignment never happens and the object keeps its old value.
BigInt& BigInt::operator=(const long long& number) { return *this = BigInt(number); }
BigInt& BigInt::operator=(const std::string& text) { return *this = BigInt(text); }

std::string BigInt::to_string() const { return sign == '-' ? "-" + value : value; }
// std::stoi, std::stol and std::stoll throw std::out_of_range when the value does not fit the
// target type.
int BigInt::to_int() const { return std::stoi(to_string()); }
long BigInt::to_long() const { return std::stol(to_string()); }
long long BigInt::to_long_long() const { return std::stoll(to_string()); }

BigInt BigInt::operator+() const { return *this; }

BigInt BigInt::operator-() const {
  BigInt negated = *this;
  // Zero keeps its '+' sign, so -0 equals 0.
  if (value != "0") negated.sign = sign == '+' ? '-' : '+';
  return negated;
}

BigInt BigInt::operator+(const BigInt& other) const {
  // With opposite signs the smaller magnitude is taken from the larger: for -7 + 3, 7 - 3 = 4
  // takes the sign of -7, giving -4. Equal magnitudes return zero directly.
  if (sign == other.sign) return from_parts(add_digits(value, other.value), sign == '-');
  // Opposite signs: the larger magnitude decides the sign.
  const int c = compare_digits(value, other.value);
  if (c == 0) return BigInt();
  if (c > 0) return from_parts(subtract_digits(value, other.value), sign == '-');
  return from_parts(subtract_digits(other.value, value), other.sign == '-');
}

BigInt BigInt::operator-(const BigInt& other) const { return *this + (-other); }

BigInt BigInt::operator*(const BigInt& other) const {
  return from_parts(multiply_digits(value, other.value), sign != other.sign);
}

BigInt BigInt::operator/(const BigInt& other) const {
  if (other.value == "0") throw std::logic_error("Attempted division by zero");
  // Dividing magnitudes truncates toward zero: -7 / 2 gives 3 with a negative sign, so -3.
  return from_parts(divmod_digits(value, other.value).first, sign != other.sign);
}

BigInt BigInt::operator%(const BigInt& other) const {
  if (other.value == "0") throw std::logic_error("Attempted division by zero");
  // The remainder takes the dividend's sign: -7 % 2 is -1 and 7 % -2 is 1.
  return from_parts(divmod_digits(value, other.value).second, sign == '-');
}

// Malformed string operands throw invalid_argument from the constructor before any arithmetic
// runs.
BigInt BigInt::operator+(const long long& number) const { return *this + BigInt(number); }
BigInt BigInt::operator-(const long long& number) const { return *this - BigInt(number); }
BigInt BigInt::operator*(const long long& number) const { return *this * BigInt(number); }
BigInt BigInt::operator/(const long long& number) const { return *this / BigInt(number); }
BigInt BigInt::operator%(const long long& number) const { return *this % BigInt(number); }
BigInt BigInt::operator+(const std::string& text) const { return *this + BigInt(text); }
BigInt BigInt::operator-(const std::string& text) const { return *this - BigInt(text); }
BigInt BigInt::operator*(const std::string& text) const { return *this * BigInt(text); }
BigInt BigInt::operator/(const std::string& text) const { return *this / BigInt(text); }
BigInt BigInt::operator%(const std::string& text) const { return *this % BigInt(text); }

BigInt& BigInt::operator+=(const BigInt& other) { return *this = *this + other; }
BigInt& BigInt::operator-=(const BigInt& other) { return *this = *this - other; }
BigInt& BigInt::operator*=(const BigInt& other) { return *this = *this * other; }
BigInt& BigInt::operator/=(const BigInt& other) { return *this = *this / other; }
BigInt& BigInt::operator%=(const BigInt& other) { return *this = *this % other; }
BigInt& BigInt::operator+=(const long long& number) { return *this = *this + BigInt(number); }
BigInt& BigInt::operator-=(const long long& number) { return *this = *this - BigInt(number); }
BigInt& BigInt::operator*=(const long long& number) { return *this = *this * BigInt(number); }
BigInt& BigInt::operator/=(const long long& number) { return *this = *this / BigInt(number); }
BigInt& BigInt::operator%=(const long long& number) { return *this = *this % BigInt(number); }
BigInt& BigInt::operator+=(const std::string& text) { return *this = *this + BigInt(text); }
BigInt& BigInt::operator-=(const std::string& text) { return *this = *this - BigInt(text); }
BigInt& BigInt::operator*=(const std::string& text) { return *this = *this * BigInt(text); }
BigInt& BigInt::operator/=(const std::string& text) { return *this = *this / BigInt(text); }
BigInt& BigInt::operator%=(const std::string& text) { return *this = *this % BigInt(text); }

BigInt& BigInt::operator++() { return *this += 1LL; }
BigInt& BigInt::operator--() { return *this -= 1LL; }

// Returns the value from before the increment.
BigInt BigInt::operator++(int) {
  BigInt old = *this;
  *this += 1LL;
  return old;
}

BigInt BigInt::operator--(int) {
  BigInt old = *this;
  *this -= 1LL;
  return old;
}

// Valid only because every value is normalised: no leading zeros and no negative zero.
bool BigInt::operator==(const BigInt& other) const {
  return sign == other.sign && value == other.value;
}
bool BigInt::operator!=(const BigInt& other) const { return !(*this == other); }

bool BigInt::operator<(const BigInt& other) const {
  // A negative number is below any non-negative one; with the same sign, magnitude order is
  // reversed for negatives, so -5 < -3.
  if (sign != other.sign) return sign == '-';
  const int c = compare_digits(value, other.value);
  return sign == '+' ? c < 0 : c > 0;
}

// Built from < and ==, so every ordering operator follows the same sign rules.
bool BigInt::operator>(const BigInt& other) const { return !(*this < other) && !(*this == other); }
bool BigInt::operator<=(const BigInt& other) const { return *this < other || *this == other; }
bool BigInt::operator>=(const BigInt& other) const { return !(*this < other); }

bool BigInt::operator<(const long long& number) const { return *this < BigInt(number); }
bool BigInt::operator>(const long long& number) const { return *this > BigInt(number); }
bool BigInt::operator<=(const long long& number) const { return *this <= BigInt(number); }
bool BigInt::operator>=(const long long& number) const { return *this >= BigInt(number); }
bool BigInt::operator==(const long long& number) const { return *this == BigInt(number); }
bool BigInt::operator!=(const long long& number) const { return *this != BigInt(number); }
bool BigInt::operator<(const std::string& text) const { return *this < BigInt(text); }
bool BigInt::operator>(const std::string& text) const { return *this > BigInt(text); }
bool BigInt::operator<=(const std::string& text) const { return *this <= BigInt(text); }
bool BigInt::operator>=(const std::string& text) const { return *this >= BigInt(text); }
bool BigInt::operator==(const std::string& text) const { return *this == BigInt(text); }
bool BigInt::operator!=(const std::string& text) const { return *this != BigInt(text); }

BigInt operator+(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) + rhs; }
BigInt operator-(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) - rhs; }
BigInt operator*(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) * rhs; }
BigInt operator/(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) / rhs; }
BigInt operator%(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) % rhs; }
BigInt operator+(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) + rhs; }
BigInt operator-(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) - rhs; }
BigInt operator*(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) * rhs; }
BigInt operator/(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) / rhs; }
BigInt operator%(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) % rhs; }

bool operator<(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) < rhs; }
bool operator>(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) > rhs; }
bool operator<=(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) <= rhs; }
bool operator>=(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) >= rhs; }
bool operator==(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) == rhs; }
bool operator!=(const long long& lhs, const BigInt& rhs) { return BigInt(lhs) != rhs; }
bool operator<(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) < rhs; }
bool operator>(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) > rhs; }
bool operator<=(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) <= rhs; }
bool operator>=(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) >= rhs; }
bool operator==(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) == rhs; }
bool operator!=(const std::string& lhs, const BigInt& rhs) { return BigInt(lhs) != rhs; }

std::ostream& operator<<(std::ostream& out, const BigInt& number) {
  if (number.sign_char() == '-') out << '-';
  return out << number.digits();
}

// Reads one whitespace-delimited word. A malformed word throws from the constructor and leaves
// number unchanged.
std::istream& operator>>(std::istream& in, BigInt& number) {
  std::string word;
  if (!(in >> word)) {
    number = BigInt();  // nothing to read: zero, with the stream's fail state set
    return in;
  }
  number = BigInt(word);
  return in;
}

BigInt abs(const BigInt& number) { return number < 0LL ? -number : number; }

BigInt pow(const BigInt& base, int exp) {
  const bool zero_base = base == 0LL;
  // A negative exponent gives the whole part of 1 / base^|exp|: 0 unless |base| is 1. For base -1
  // the sign follows the exponent's parity, which != 0 catches for negative odd exponents, so
  // pow(-1, -3) is -1.
  if (exp < 0) {
    if (zero_base) throw std::logic_error("Cannot divide by zero");
    if (abs(base) == 1LL) {
      // 1 / base^|exp|: for base -1 the parity of the exponent decides.
      return (base < 0LL && exp % 2 != 0) ? base : BigInt(1LL);
    }
    return BigInt();
  }
  if (exp == 0) {
    if (zero_base) throw std::logic_error("Zero cannot be raised to zero");
    return BigInt(1LL);
  }
  BigInt result = base;
  BigInt odd = 1LL;
  // Square-and-multiply: odd collects the factor each time exp is odd. For pow(3, 5): odd becomes
  // 3 and result 9, then result 81, and 81 × 3 = 243.
  while (exp != 1) {
    if (exp % 2 != 0) odd *= result;
    result *= result;
    exp >>= 1;
  }
  return result * odd;
}

BigInt pow(const long long& base, int exp) { return pow(BigInt(base), exp); }
BigInt pow(const std::string& base, int exp) { return pow(BigInt(base), exp); }

BigInt sqrt(const BigInt& number) {
  if (number < 0LL) {
    throw std::invalid_argument("Cannot compute square root of a negative integer");
  }
  if (number == 0LL) return BigInt();
  // Newton's iteration from above decreases strictly until it reaches the
  // floor of the root. 10^ceil(t/2) is above the root of a t-digit number.
  const size_t t = number.digits().size();
  // Starting at or above the root, Newton's step ends on the floor: for 10, x goes 10, 5, 3, and
  // then the next value 3 is not below 3, so 3 is returned.
  BigInt x = big_pow10((t + 1) / 2);
  for (;;) {
    BigInt next = (x + number / x) / 2LL;
    if (next >= x) return x;
    x = next;
  }
}

// Builds "1" followed by k zeros, so k = 0 gives 1.
BigInt big_pow10(size_t k) {
  std::string text = "1";
  add_trailing_zeroes(text, k);
  return BigInt(text);
}
