#pragma once
// The boolean constraint lc * (1 - lc) = 0.

#include <string>

#include "libsnark/common/fmt.hpp"
#include "libsnark/gadgetlib1/pb_variable.hpp"
#include "snark/constraints/protoboard.hpp"

namespace libsnark {

namespace detail {
template <typename T>
struct non_deduced {
    using type = T;
};
}  // namespace detail

// Adds constraint lc * (1 - lc) = 0. FieldT is taken from the board, so a
// variable, term or combination may be passed as lc.
template <typename FieldT>
void generate_boolean_r1cs_constraint(protoboard<FieldT>& pb,
                                      const typename detail::non_deduced<linear_combination<FieldT>>::type& lc,
                                      const std::string& annotation_prefix = "") {
    pb.add_r1cs_constraint(r1cs_constraint<FieldT>(lc, 1 - lc, 0), FMT(annotation_prefix, " boolean_r1cs_constraint"));
}

}  // namespace libsnark
