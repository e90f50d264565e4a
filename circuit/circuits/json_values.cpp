/*
 * Turns block-witness JSON values into field elements with exact range checks. A decimal string is
 * accumulated into four 64-bit limbs, then compared against a bit width or against the field
 * modulus. A JSON integer is compared against 2^bits - 1, and a boolean maps to 1 or 0. A
 * thread-local stack of scope names, pushed and popped by JsonScope, lets each refusal name the
 * value's path in the document; every refusal goes through TVALIDATE.
 */
#include "circuit/circuits/json_values.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "libff/algebra/fields/bigint.hpp"
#include "lib_utils/tarvik/utils/errors.hpp"
#include "lib_utils/tarvik/utils/log_excerpt.hpp"

namespace oxel {
namespace {

using nlohmann::json;
using Limbs = libff::bigint<4>;

// The circuit field modulus, least significant limb first.
const std::uint64_t kModulus[4] = {0x43e1f593f0000001ULL, 0x2833e84879b97091ULL, 0xb85045b68181585dULL,
                                   0x30644e72e131a029ULL};

// Request-supplied text goes into error texts and the log: cut and escaped,
// so it can neither flood nor forge log lines.
std::string shown(const std::string& text) { return tarvik::string::log_excerpt(text, 80); }

// A width of kFieldWidth (0) means the bound is the modulus, not a bit count, so the message says
// so.
std::string widthText(unsigned bits)
{
    return bits == kFieldWidth ? std::string("is not below the field modulus")
                               : "does not fit in " + std::to_string(bits) + " bits";
}

// Limbs are compared from the most significant down, and the first limb that differs decides. A
// value equal to the modulus falls through to false.
bool belowModulus(const Limbs& v)
{
    for (int i = 3; i >= 0; --i) {
        if (v.data[i] != kModulus[i]) return v.data[i] < kModulus[i];
    }
    return false;
}

// Every bit at or above position `bits` must be zero. For bits = 96, limb 0 is skipped, limb 1 may
// use only its low 32 bits, and limbs 2 and 3 must be zero. The shift stays below 64, because
// limbs lying wholly inside the width are skipped first.
bool fitsBits(const Limbs& v, unsigned bits)
{
    for (unsigned limb = 0; limb < 4; ++limb) {
        const unsigned low = limb * 64;
        if (bits >= low + 64) continue;
        const std::uint64_t allowed = bits <= low ? 0 : (std::uint64_t(1) << (bits - low)) - 1;
        if ((v.data[limb] & ~allowed) != 0) return false;
    }
    return true;
}

// Multiplies v by 10 and adds digit; false when the result needs more than 256 bits.
bool mulAdd10(Limbs& v, unsigned digit)
{
    // The digit enters as the first carry. Each limb keeps the low 64 bits of limb * 10 + carry
    // and passes the high bits up; a carry left after limb 3 means overflow.
    unsigned __int128 carry = digit;
    for (int i = 0; i < 4; ++i) {
        const unsigned __int128 t = (unsigned __int128)v.data[i] * 10u + carry;
        v.data[i] = (std::uint64_t)t;
        carry = t >> 64;
    }
    return carry == 0;
}

std::vector<std::string>& scopes()
{
    // The stack is thread-local, so scopes opened on different threads never mix. Nested JsonScope
    // objects pop in reverse order of creation.
    thread_local std::vector<std::string> names;
    return names;
}

}  // namespace

JsonScope::JsonScope(std::string name) { scopes().push_back(std::move(name)); }

JsonScope::~JsonScope() { scopes().pop_back(); }

// Scopes ["tx_witness", "[0]", "tx"] with key "valid_until" give "tx_witness" + "[0]" + ".tx" +
// ".valid_until" = "tx_witness[0].tx.valid_until".
std::string jsonPath(const std::string& key)
{
    std::string path;
    for (const std::string& name : scopes()) {
        // An index joins its array's name without a dot.
        if (!path.empty() && name.front() != '[') path += '.';
        path += name;
    }
    if (!path.empty() && !key.empty() && key.front() != '[') path += '.';
    return path + key;
}

FieldT decimalToField(const std::string& text, unsigned bits, const std::string& name)
{
    TVALIDATE(!text.empty()) << name << ": decimal string is empty";
    Limbs value;
    bool fits = true;
    // Every character is still checked after an overflow, so a non-digit is reported even in a
    // too-long string. Leading zeros are accepted: "007" reads as 7.
    for (const char c : text) {
        TVALIDATE(c >= '0' && c <= '9') << name << ": not a decimal string: \"" << shown(text) << "\"";
        if (fits) fits = mulAdd10(value, unsigned(c - '0'));
    }
    // The range test runs only if accumulation did not overflow 256 bits.
    fits = fits && (bits == kFieldWidth ? belowModulus(value) : fitsBits(value, bits));
    TVALIDATE(fits) << name << ": " << shown(text) << ' ' << widthText(bits);
    return FieldT(value);
}

FieldT readDecimalValue(const json& value, const std::string& name, unsigned bits)
{
    TVALIDATE(value.is_string()) << name << ": type must be string, but is " << value.type_name();
    return decimalToField(value.get_ref<const std::string&>(), bits, name);
}

FieldT readDecimal(const json& object, const char* key, unsigned bits)
{
    return readDecimalValue(object.at(key), jsonPath(key), bits);
}

FieldT readUnsigned(const json& object, const char* key, unsigned bits)
{
    TCHECK(bits >= 1 && bits <= 64) << "unsigned fields are 1 to 64 bits wide";
    const json& value = object.at(key);
    // For 64 bits the bound is all ones, which avoids a shift by 64. For bits = 32, 4294967295 is
    // accepted and 4294967296 is refused.
    const std::uint64_t largest = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
    if (value.is_number_unsigned()) {
        const std::uint64_t x = value.get<std::uint64_t>();
        TVALIDATE(x <= largest) << jsonPath(key) << ": " << x << ' ' << widthText(bits);
        return FieldT(Limbs(static_cast<unsigned long>(x)));
    }
    if (value.is_number_integer()) {
        // Signed storage holds only negative values: the parser keeps
        // non-negative integers unsigned.
        const std::int64_t x = value.get<std::int64_t>();
        TVALIDATE(x >= 0) << jsonPath(key) << ": " << x << " is negative";
        TVALIDATE(std::uint64_t(x) <= largest) << jsonPath(key) << ": " << x << ' ' << widthText(bits);
        return FieldT(Limbs(static_cast<unsigned long>(x)));
    }
    if (value.is_number_float()) {
        // Compared as doubles only: converting an out-of-range double to an
        // integer is undefined.
        const double x = value.get<double>();
        const std::string text = value.dump();
        TVALIDATE(std::isfinite(x) && std::floor(x) == x) << jsonPath(key) << ": " << text << " is not an integer";
        TVALIDATE(x >= 0) << jsonPath(key) << ": " << text << " is negative";
        TVALIDATE(x < std::ldexp(1.0, int(bits))) << jsonPath(key) << ": " << text << ' ' << widthText(bits);
        // Even an in-range whole number written as 5.0 or 1e3 reaches this line and is refused;
        // the earlier checks only choose a more specific reason.
        TVALIDATE(false) << jsonPath(key) << ": " << text << " must be written as an integer";
    }
    // Strings, booleans, null, arrays and objects end here, since none of them is a JSON number.
    TVALIDATE(false) << jsonPath(key) << ": type must be number, but is " << value.type_name();
    return FieldT::zero();
}

FieldT readBoolean(const json& object, const char* key)
{
    const json& value = object.at(key);
    TVALIDATE(value.is_boolean()) << jsonPath(key) << ": type must be boolean, but is " << value.type_name();
    return value.get<bool>() ? FieldT::one() : FieldT::zero();
}

}  // namespace oxel
