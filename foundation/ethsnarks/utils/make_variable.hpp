#pragma once
// Allocation helpers of the ethsnarks gadgets.

#include <cstddef>
#include <string>

#include "ethsnarks/ethsnarks.hpp"

namespace ethsnarks {

// One new variable.
inline VariableT make_variable(ProtoboardT& pb, const std::string& annotation) {
    VariableT x;
    x.allocate(pb, annotation);
    return x;
}

// n new variables.
inline VariableArrayT make_var_array(ProtoboardT& pb, size_t n, const std::string& annotation) {
    VariableArrayT x;
    x.allocate(pb, n, annotation);
    return x;
}

}  // namespace ethsnarks
