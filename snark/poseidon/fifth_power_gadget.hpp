#pragma once
// The Poseidon S-box x^5 as three multiplications.

#include <string>

#include "libsnark/gadgetlib1/gadget.hpp"
#include "libsnark/gadgetlib1/protoboard.hpp"
#include "snark/curve/field.hpp"

namespace ethsnarks {

class FifthPower_gadget : public libsnark::gadget<FieldT> {
public:
    // Allocated in this order.
    libsnark::pb_variable<FieldT> x2, x4, x5;

    FifthPower_gadget(libsnark::protoboard<FieldT>& pb, const std::string& annotation_prefix);

    // Adds constraints x * x = x2, x2 * x2 = x4, x * x4 = x5.
    void generate_r1cs_constraints(const libsnark::linear_combination<FieldT>& x) const;
    // Fills x2, x4, x5 from the value of x.
    void generate_r1cs_witness(const FieldT& x) const;

    const libsnark::pb_variable<FieldT>& result() const { return x5; }
};

}  // namespace ethsnarks
