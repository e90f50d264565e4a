// Out-of-line members of libff::bigint (text conversion goes through GMP; never on a hot path).
#pragma once

#include <iostream>
#include <memory>

namespace libff {

namespace bigint_detail {
struct mpz_holder {
    mpz_t v;
    mpz_holder() { mpz_init(v); }
    ~mpz_holder() { mpz_clear(v); }
    mpz_holder(const mpz_holder&) = delete;
    mpz_holder& operator=(const mpz_holder&) = delete;
};
}  // namespace bigint_detail

template <mp_size_t n>
bigint<n>::bigint(const mpz_t r)
{
    if (mpz_sgn(r) < 0 || mpz_sizeinbase(r, 2) > size_t(n) * 64)
        throw std::invalid_argument("bigint: value does not fit");
    if (mpz_sgn(r) == 0) return;
    size_t count = 0;
    mpz_export(data, &count, -1, sizeof(mp_limb_t), 0, 0, r);
}

template <mp_size_t n>
bigint<n>::bigint(const char* s)
{
    if (s == nullptr || *s == '\0') throw std::invalid_argument("bigint: empty decimal text");
    for (const char* c = s; *c; ++c)
        if (*c < '0' || *c > '9') throw std::invalid_argument("bigint: not a decimal number");
    bigint_detail::mpz_holder k;
    mpz_set_str(k.v, s, 10);
    *this = bigint<n>(k.v);
}

template <mp_size_t n>
std::string bigint<n>::to_decimal() const
{
    bigint_detail::mpz_holder k;
    to_mpz(k.v);
    std::unique_ptr<char[]> buf(new char[mpz_sizeinbase(k.v, 10) + 2]);
    mpz_get_str(buf.get(), 10, k.v);
    return std::string(buf.get());
}

template <mp_size_t n>
void bigint<n>::print() const
{
    std::cout << to_decimal() << "\n";
}

template <mp_size_t n>
void bigint<n>::print_hex() const
{
    bigint_detail::mpz_holder k;
    to_mpz(k.v);
    std::unique_ptr<char[]> buf(new char[mpz_sizeinbase(k.v, 16) + 2]);
    mpz_get_str(buf.get(), 16, k.v);
    std::cout << buf.get() << "\n";
}

template <mp_size_t n>
bigint<n>& bigint<n>::randomize()
{
    random_bytes(data, sizeof(data));
    return *this;
}

template <mp_size_t n>
std::ostream& operator<<(std::ostream& out, const bigint<n>& b)
{
    return out << b.to_decimal();
}

template <mp_size_t n>
std::istream& operator>>(std::istream& in, bigint<n>& b)
{
    std::string s;
    in >> s;
    if (!in) return in;
    try {
        b = bigint<n>(s.c_str());
    } catch (const std::invalid_argument&) {
        in.setstate(std::ios::failbit);
    }
    return in;
}

}  // namespace libff
