/*
 * Computes the Poseidon S-box x^5 in a circuit. Constraints and witness follow the same chain, x2
 * = x*x, x4 = x2*x2 and x5 = x*x4, so x^5 costs three constraints over three allocated variables.
 */
#include "snark/poseidon/fifth_power_gadget.hpp"

namespace ethsnarks {

FifthPower_gadget::FifthPower_gadget(libsnark::protoboard<FieldT>& pb, const std::string& annotation_prefix)
    : libsnark::gadget<FieldT>(pb, annotation_prefix) {
    x2.allocate(pb, FMT(annotation_prefix, ".x2"));
    x4.allocate(pb, FMT(annotation_prefix, ".x4"));
    x5.allocate(pb, FMT(annotation_prefix, ".x5"));
}

void FifthPower_gadget::generate_r1cs_constraints(const libsnark::linear_combination<FieldT>& x) const {
    pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(x, x, x2), ".x^2 = x * x");
    pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(x2, x2, x4), ".x^4 = x2 * x2");
    pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(x, x4, x5), ".x^5 = x * x4");
}

// The values must satisfy the constraints exactly. For example, x = 2 gives x2 = 4, x4 = 16 and x5
// = 32.
void FifthPower_gadget::generate_r1cs_witness(const FieldT& x) const {
    const FieldT value_x2 = x * x;
    const FieldT value_x4 = value_x2 * value_x2;
    pb.val(x2) = value_x2;
    pb.val(x4) = value_x4;
    pb.val(x5) = value_x4 * x;
}

}  // namespace ethsnarks
