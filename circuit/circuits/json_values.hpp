#pragma once
// Conversions of block witness JSON values into field elements. Every reader
// of the witness model goes through these, so a value has one meaning wherever
// it appears.

#include <nlohmann/json.hpp>

#include <string>

#include "snark/curve/field.hpp"

namespace oxel {

// A JSON string of decimal digits ("0" to "9" only) whose value is below
// 2^256, reduced modulo the field modulus. Anything else is refused with a
// Validate failure (std::runtime_error).
FieldT decimalToField(const std::string& text);

// The value of `key` in `object`, read as a decimal string.
FieldT readDecimal(const nlohmann::json& object, const char* key);

// The value of `key` read as a signed 64-bit number: x >= 0 gives x, -x gives
// modulus - x.
FieldT readNumber(const nlohmann::json& object, const char* key);

// The value of `key` read as an unsigned 32-bit number.
FieldT readUint32(const nlohmann::json& object, const char* key);

// The value of `key`, a JSON boolean, as 1 or 0.
FieldT readBoolean(const nlohmann::json& object, const char* key);

}  // namespace oxel
