#pragma once
// A prime field small enough that every size of every domain kind can be
// built: p = 113 = 2^4 * 7 + 1, so the two-adicity is 4 and the domain one
// size past it has 32 points. The generators are template parameters so that
// a field without a usable geometric generator can be made too.

#include <cstdint>
#include <ostream>
#include <random>

namespace fft_test {

template<uint32_t P, uint32_t S, uint32_t Gen, uint32_t Geo, uint32_t Arith>
class TinyField {
public:
    static constexpr size_t s = S;

    uint32_t value = 0;

    constexpr TinyField() = default;
    constexpr TinyField(long x)  // NOLINT: implicit, as the field types are
        : value(static_cast<uint32_t>(((x % long(P)) + long(P)) % long(P)))
    {
    }

    static TinyField zero() { return TinyField(); }
    static TinyField one() { return TinyField(1); }
    static TinyField geometric_generator() { return TinyField(Geo); }
    static TinyField arithmetic_generator() { return TinyField(Arith); }
    static TinyField random_element()
    {
        static std::mt19937 rng(12345);
        return TinyField(static_cast<long>(rng() % P));
    }

    static const TinyField multiplicative_generator;
    static const TinyField root_of_unity;  // of order 2^S

    bool is_zero() const { return value == 0; }
    bool operator==(const TinyField& o) const { return value == o.value; }
    bool operator!=(const TinyField& o) const { return value != o.value; }
    TinyField operator+(const TinyField& o) const { return TinyField(long(value) + o.value); }
    TinyField operator-(const TinyField& o) const { return TinyField(long(value) - long(o.value)); }
    TinyField operator*(const TinyField& o) const { return TinyField(static_cast<long>(uint64_t(value) * o.value % P)); }
    TinyField operator-() const { return TinyField(-long(value)); }
    TinyField operator^(unsigned long e) const
    {
        TinyField r = one();
        TinyField b = *this;
        for (; e != 0; e >>= 1) {
            if (e & 1) {
                r = r * b;
            }
            b = b * b;
        }
        return r;
    }
    TinyField squared() const { return *this * *this; }
    // Zero for zero, as the circuit field does.
    TinyField inverse() const { return *this ^ static_cast<unsigned long>(P - 2); }

    friend std::ostream& operator<<(std::ostream& out, const TinyField& x) { return out << x.value; }
};

template<uint32_t P, uint32_t S, uint32_t Gen, uint32_t Geo, uint32_t Arith>
const TinyField<P, S, Gen, Geo, Arith> TinyField<P, S, Gen, Geo, Arith>::multiplicative_generator(Gen);

template<uint32_t P, uint32_t S, uint32_t Gen, uint32_t Geo, uint32_t Arith>
const TinyField<P, S, Gen, Geo, Arith> TinyField<P, S, Gen, Geo, Arith>::root_of_unity =
    TinyField<P, S, Gen, Geo, Arith>(Gen) ^ static_cast<unsigned long>((P - 1) >> S);

// 3 generates the whole group; 9 = 3^2 has order 56 and its powers miss the
// coset 3 * <9>, so every coset transform of the geometric domain works.
using Tiny = TinyField<113, 4, 3, 9, 1>;
// Same field, no geometric generator: the factory has to reach the
// arithmetic domain.
using TinyNoGeometric = TinyField<113, 4, 3, 0, 1>;

}  // namespace fft_test
