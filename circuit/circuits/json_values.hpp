#pragma once
// Conversions of block witness JSON values into field elements. Every reader
// of the witness model goes through these, so a value has one meaning wherever
// it appears. A value is taken only when it fits the width the circuit gives
// it: nothing is cut, wrapped or reduced, so the block proved is the block
// sent. A refused value is a Validate failure (std::runtime_error) whose
// message names the field by its path in the document, e.g.
// "tx_witness[0].tx.valid_until: 4294967296 does not fit in 32 bits".

#include <nlohmann/json.hpp>

#include <string>

#include "snark/curve/field.hpp"

namespace oxel {

// Width of a value that may be any canonical field element (below the modulus).
constexpr unsigned kFieldWidth = 0;

// Names the object being read while it lives, for the error texts of the
// values read inside it. Scopes nest per thread.
class JsonScope {
public:
    explicit JsonScope(std::string name);
    ~JsonScope();
    JsonScope(const JsonScope&) = delete;
    JsonScope& operator=(const JsonScope&) = delete;
};

// The path of `key` in the current scope: "tx_witness[2].witness.key".
std::string jsonPath(const std::string& key);

// A decimal string ("0" to "9" only) whose value is below 2^bits, or below the
// field modulus for kFieldWidth; `name` is the field named by a refusal.
FieldT decimalToField(const std::string& text, unsigned bits, const std::string& name);

// The value of `key` in `object`, a decimal string of at most `bits` bits
// (kFieldWidth: a canonical field element).
FieldT readDecimal(const nlohmann::json& object, const char* key, unsigned bits);

// `value`, a decimal string as above, named `name` in a refusal.
FieldT readDecimalValue(const nlohmann::json& value, const std::string& name, unsigned bits);

// The value of `key`, a JSON integer from 0 to 2^bits - 1 (bits <= 64): no
// fraction, no exponent form, no sign, no boolean.
FieldT readUnsigned(const nlohmann::json& object, const char* key, unsigned bits);

// The value of `key`, a JSON boolean, as 1 or 0.
FieldT readBoolean(const nlohmann::json& object, const char* key);

}  // namespace oxel
