#pragma once
// Base of block circuits: built once per prover, constrained once, then given
// a witness per block.

#include <nlohmann/json.hpp>

#include "libsnark/gadgetlib1/gadget.hpp"
#include "snark/curve/field.hpp"

namespace oxel {

class Circuit : public libsnark::gadget<FieldT> {
public:
    Circuit(libsnark::protoboard<FieldT>& pb, const std::string& prefix) : libsnark::gadget<FieldT>(pb, prefix) {}
    virtual ~Circuit() = default;

    virtual void generateConstraints(unsigned int blockSize) = 0;
    virtual bool generateWitness(const nlohmann::json& input) = 0;
    virtual int getBlockType() = 0;
    virtual unsigned int getBlockSize() = 0;
    virtual void printInfo() = 0;
};

}  // namespace oxel
