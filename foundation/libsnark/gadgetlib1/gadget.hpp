#pragma once
// Base of every gadget: the board it lives on and its annotation prefix.
// A gadget allocates in its constructor, adds constraints only in
// generate_r1cs_constraints() and fills values in generate_r1cs_witness().

#include <string>

#include "libsnark/gadgetlib1/protoboard.hpp"

namespace libsnark {

template <typename FieldT>
class gadget {
protected:
    protoboard<FieldT>& pb;
    const std::string annotation_prefix;

public:
    gadget(protoboard<FieldT>& pb, const std::string& annotation_prefix = "")
        : pb(pb), annotation_prefix(annotation_prefix) {}
};

}  // namespace libsnark
