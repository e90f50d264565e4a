// Signed integer of unbounded size, stored as decimal digits and a sign.
// Operators accept another BigInt, a long long or a decimal text; malformed
// text throws std::invalid_argument, division by zero std::logic_error.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>

class BigInt {
 public:
  BigInt();
  BigInt(const BigInt& other) = default;
  BigInt(const long long& number);
  BigInt(const std::string& text);

  BigInt& operator=(const BigInt& other) = default;
  BigInt& operator=(const long long& number);
  BigInt& operator=(const std::string& text);

  // Digits of the magnitude, most significant first ("0" for zero).
  const std::string& digits() const { return value; }
  // '+' or '-'; zero is always '+'.
  char sign_char() const { return sign; }

  std::string to_string() const;
  int to_int() const;
  long to_long() const;
  long long to_long_long() const;

  BigInt operator+() const;
  BigInt operator-() const;

  BigInt operator+(const BigInt& other) const;
  BigInt operator-(const BigInt& other) const;
  BigInt operator*(const BigInt& other) const;
  BigInt operator/(const BigInt& other) const;
  BigInt operator%(const BigInt& other) const;
  BigInt operator+(const long long& number) const;
  BigInt operator-(const long long& number) const;
  BigInt operator*(const long long& number) const;
  BigInt operator/(const long long& number) const;
  BigInt operator%(const long long& number) const;
  BigInt operator+(const std::string& text) const;
  BigInt operator-(const std::string& text) const;
  BigInt operator*(const std::string& text) const;
  BigInt operator/(const std::string& text) const;
  BigInt operator%(const std::string& text) const;

  BigInt& operator+=(const BigInt& other);
  BigInt& operator-=(const BigInt& other);
  BigInt& operator*=(const BigInt& other);
  BigInt& operator/=(const BigInt& other);
  BigInt& operator%=(const BigInt& other);
  BigInt& operator+=(const long long& number);
  BigInt& operator-=(const long long& number);
  BigInt& operator*=(const long long& number);
  BigInt& operator/=(const long long& number);
  BigInt& operator%=(const long long& number);
  BigInt& operator+=(const std::string& text);
  BigInt& operator-=(const std::string& text);
  BigInt& operator*=(const std::string& text);
  BigInt& operator/=(const std::string& text);
  BigInt& operator%=(const std::string& text);

  BigInt& operator++();
  BigInt& operator--();
  BigInt operator++(int);
  BigInt operator--(int);

  bool operator<(const BigInt& other) const;
  bool operator>(const BigInt& other) const;
  bool operator<=(const BigInt& other) const;
  bool operator>=(const BigInt& other) const;
  bool operator==(const BigInt& other) const;
  bool operator!=(const BigInt& other) const;
  bool operator<(const long long& number) const;
  bool operator>(const long long& number) const;
  bool operator<=(const long long& number) const;
  bool operator>=(const long long& number) const;
  bool operator==(const long long& number) const;
  bool operator!=(const long long& number) const;
  bool operator<(const std::string& text) const;
  bool operator>(const std::string& text) const;
  bool operator<=(const std::string& text) const;
  bool operator>=(const std::string& text) const;
  bool operator==(const std::string& text) const;
  bool operator!=(const std::string& text) const;

  friend std::istream& operator>>(std::istream& in, BigInt& number);

 private:
  std::string value;  // magnitude digits, no leading zeros
  char sign;          // '+' or '-'
};

std::ostream& operator<<(std::ostream& out, const BigInt& number);
std::istream& operator>>(std::istream& in, BigInt& number);

BigInt operator+(const long long& lhs, const BigInt& rhs);
BigInt operator-(const long long& lhs, const BigInt& rhs);
BigInt operator*(const long long& lhs, const BigInt& rhs);
BigInt operator/(const long long& lhs, const BigInt& rhs);
BigInt operator%(const long long& lhs, const BigInt& rhs);
BigInt operator+(const std::string& lhs, const BigInt& rhs);
BigInt operator-(const std::string& lhs, const BigInt& rhs);
BigInt operator*(const std::string& lhs, const BigInt& rhs);
BigInt operator/(const std::string& lhs, const BigInt& rhs);
BigInt operator%(const std::string& lhs, const BigInt& rhs);

bool operator<(const long long& lhs, const BigInt& rhs);
bool operator>(const long long& lhs, const BigInt& rhs);
bool operator<=(const long long& lhs, const BigInt& rhs);
bool operator>=(const long long& lhs, const BigInt& rhs);
bool operator==(const long long& lhs, const BigInt& rhs);
bool operator!=(const long long& lhs, const BigInt& rhs);
bool operator<(const std::string& lhs, const BigInt& rhs);
bool operator>(const std::string& lhs, const BigInt& rhs);
bool operator<=(const std::string& lhs, const BigInt& rhs);
bool operator>=(const std::string& lhs, const BigInt& rhs);
bool operator==(const std::string& lhs, const BigInt& rhs);
bool operator!=(const std::string& lhs, const BigInt& rhs);

BigInt abs(const BigInt& number);
// base to the power exp; a negative exp gives 0 unless |base| is 1.
BigInt pow(const BigInt& base, int exp);
BigInt pow(const long long& base, int exp);
BigInt pow(const std::string& base, int exp);
// Floor of the square root; std::invalid_argument for a negative number.
BigInt sqrt(const BigInt& number);
// 10 to the power k.
BigInt big_pow10(size_t k);

// Digit-string helpers.
bool is_valid_number(const std::string& text);  // only '0'..'9' (true when empty)
void strip_leading_zeroes(std::string& digits);  // all zeros or empty -> "0"
void add_leading_zeroes(std::string& digits, size_t count);
void add_trailing_zeroes(std::string& digits, size_t count);
// (larger, smaller) with the smaller padded to the larger's length.
std::pair<std::string, std::string> get_larger_and_smaller(const std::string& a,
                                                           const std::string& b);
// (quotient, remainder) of non-negative numbers by repeated addition;
// meant for quotients below ten.
std::pair<BigInt, BigInt> divide(const BigInt& dividend, const BigInt& divisor);
