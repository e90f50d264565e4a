/*
 * Selects one of eight constants by three bits. The constructor allocates r and four product
 * variables, then checks the table and bit counts. Each product is tied to its bits by one
 * multiplication, which leaves the table interpolation linear, so it costs only one more
 * constraint. The witness computes the same products from the bit values and picks c[b0 + 2*b1 +
 * 4*b2] directly.
 */
#include "ethsnarks/gadgets/lookup_3bit.hpp"

#include "ethsnarks/utils/make_variable.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {

lookup_3bit_gadget::lookup_3bit_gadget(ProtoboardT& pb, const std::vector<FieldT>& c,
                                       const VariableArrayT& b, const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix),
      c(c),
      b(b),
      r(make_variable(pb, FMT(annotation_prefix, ".r"))),
      precomp01(make_variable(pb, FMT(annotation_prefix, ".precomp01"))),
      precomp02(make_variable(pb, FMT(annotation_prefix, ".precomp02"))),
      precomp12(make_variable(pb, FMT(annotation_prefix, ".precomp12"))),
      precomp012(make_variable(pb, FMT(annotation_prefix, ".precomp012"))) {
    TCHECK_EQ(c.size(), 8u) << "a three-bit lookup table holds eight entries";
    TCHECK_EQ(b.size(), 3u) << "a three-bit lookup takes three bits";
}

void lookup_3bit_gadget::generate_r1cs_constraints() {
    pb.add_r1cs_constraint(ConstraintT(b[0], b[1], precomp01), ".precomp01");
    pb.add_r1cs_constraint(ConstraintT(b[0], b[2], precomp02), ".precomp02");
    pb.add_r1cs_constraint(ConstraintT(b[1], b[2], precomp12), ".precomp12");
    // precomp012 reuses precomp01, so each of the four products takes exactly one multiplication.
    pb.add_r1cs_constraint(ConstraintT(precomp01, b[2], precomp012), ".precomp012");
    // The interpolation sums the bits and their products, each weighted by table differences. For
    // b = (1, 0, 1) only b0, b2 and precomp02 are 1: c0 + (c1 - c0) + (c4 - c0) + (c0 - c1 - c4 +
    // c5) = c5. That matches index 1 + 4 = 5 in the witness. Non-boolean bits break this
    // agreement.
    const LinearCombinationT sum = LinearCombinationT(c[0]) + (-c[0]) * b[0] + c[1] * b[0] +
                                   (-c[0]) * b[1] + c[2] * b[1] +
                                   (-c[1] - c[2] + c[0] + c[3]) * precomp01 +
                                   (-c[0] + c[4]) * b[2] +
                                   (c[0] - c[1] - c[4] + c[5]) * precomp02 +
                                   (c[0] - c[2] - c[4] + c[6]) * precomp12 +
                                   (-c[0] + c[1] + c[2] - c[3] + c[4] - c[5] - c[6] + c[7]) * precomp012;
    pb.add_r1cs_constraint(ConstraintT(sum, FieldT::one(), r), ".r");
}

void lookup_3bit_gadget::generate_r1cs_witness() {
    const FieldT b0 = pb.val(b[0]), b1 = pb.val(b[1]), b2 = pb.val(b[2]);
    pb.val(precomp01) = b0 * b1;
    pb.val(precomp02) = b0 * b2;
    pb.val(precomp12) = b1 * b2;
    pb.val(precomp012) = pb.val(precomp01) * b2;
    const unsigned index = (b0.is_zero() ? 0 : 1) + (b1.is_zero() ? 0 : 2) + (b2.is_zero() ? 0 : 4);
    pb.val(r) = c[index];
}

}  // namespace ethsnarks
