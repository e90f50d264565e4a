/*
 * Selects one of four constants by two bits, using a single constraint.
 */
#include "ethsnarks/gadgets/lookup_2bit.hpp"

#include "ethsnarks/utils/make_variable.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {

lookup_2bit_gadget::lookup_2bit_gadget(ProtoboardT& pb, const std::vector<FieldT>& c,
                                       const VariableArrayT& b, const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix), c(c), b(b), r(make_variable(pb, FMT(annotation_prefix, ".r"))) {
    TCHECK_EQ(c.size(), 4u) << "a two-bit lookup table holds four entries";
    TCHECK_EQ(b.size(), 2u) << "a two-bit lookup takes two bits";
}

void lookup_2bit_gadget::generate_r1cs_constraints() {
    // Rearranges r = c0 + b0(c1 - c0) + b1(c2 - c0) + b0*b1(c3 - c2 - c1 + c0) so that its one
    // product b0*b1 fits a single R1CS constraint. For example, b0 = b1 = 1 gives c3. Both bits
    // must be boolean.
    pb.add_r1cs_constraint(
        ConstraintT(LinearCombinationT(c[1] - c[0]) + (c[3] - c[2] - c[1] + c[0]) * b[1], b[0],
                    LinearCombinationT(-c[0]) + r + (c[0] - c[2]) * b[1]),
        ".r");
}

void lookup_2bit_gadget::generate_r1cs_witness() {
    // For example, b0 = 1 and b1 = 0 give index 1, so r = c[1].
    const unsigned index = (pb.val(b[0]).is_zero() ? 0 : 1) + (pb.val(b[1]).is_zero() ? 0 : 2);
    pb.val(r) = c[index];
}

}  // namespace ethsnarks
