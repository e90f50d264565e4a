#include "circuit/circuits/json_values.hpp"

#include <cstdint>

#include "libff/algebra/fields/bigint.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace oxel {
namespace {

using Limbs = libff::bigint<4>;

// The circuit field modulus, least significant limb first.
const std::uint64_t kModulus[4] = {0x43e1f593f0000001ULL, 0x2833e84879b97091ULL, 0xb85045b68181585dULL,
                                   0x30644e72e131a029ULL};

bool atLeastModulus(const Limbs& v)
{
    for (int i = 3; i >= 0; --i) {
        if (v.data[i] != kModulus[i]) return v.data[i] > kModulus[i];
    }
    return true;
}

void subtractModulus(Limbs& v)
{
    std::uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t a = v.data[i];
        const unsigned __int128 subtrahend = (unsigned __int128)kModulus[i] + borrow;
        v.data[i] = a - kModulus[i] - borrow;
        borrow = (unsigned __int128)a < subtrahend ? 1 : 0;
    }
}

// Multiplies v by 10 and adds digit; false when the result needs more than 256 bits.
bool mulAdd10(Limbs& v, unsigned digit)
{
    unsigned __int128 carry = digit;
    for (int i = 0; i < 4; ++i) {
        const unsigned __int128 t = (unsigned __int128)v.data[i] * 10u + carry;
        v.data[i] = (std::uint64_t)t;
        carry = t >> 64;
    }
    return carry == 0;
}

FieldT fromMagnitude(std::uint64_t magnitude, bool negative)
{
    const FieldT v{Limbs(static_cast<unsigned long>(magnitude))};
    return negative ? -v : v;
}

}  // namespace

FieldT decimalToField(const std::string& text)
{
    TVALIDATE(!text.empty()) << "decimal string is empty";
    Limbs value;
    for (const char c : text) {
        TVALIDATE(c >= '0' && c <= '9') << "not a decimal string: \"" << text << "\"";
        TVALIDATE(mulAdd10(value, unsigned(c - '0'))) << "decimal string is 2^256 or more: \"" << text << "\"";
    }
    while (atLeastModulus(value)) subtractModulus(value);
    return FieldT(value);
}

FieldT readDecimal(const nlohmann::json& object, const char* key)
{
    return decimalToField(object.at(key).get<std::string>());
}

FieldT readNumber(const nlohmann::json& object, const char* key)
{
    const std::int64_t x = object.at(key).get<std::int64_t>();
    const bool negative = x < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(x) : std::uint64_t(x);
    return fromMagnitude(magnitude, negative);
}

FieldT readUint32(const nlohmann::json& object, const char* key)
{
    return fromMagnitude(object.at(key).get<std::uint32_t>(), false);
}

FieldT readBoolean(const nlohmann::json& object, const char* key)
{
    return object.at(key).get<bool>() ? FieldT::one() : FieldT::zero();
}

}  // namespace oxel
