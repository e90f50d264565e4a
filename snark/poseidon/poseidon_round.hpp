#pragma once
// One Poseidon round: add the round constant to the state, S-boxes on the
// first nSBox elements, mix with M. The state is carried between rounds as
// linear combinations; only S-box variables are allocated.

#include <string>
#include <vector>

#include "snark/poseidon/fifth_power_gadget.hpp"

namespace ethsnarks {

using PoseidonLC = libsnark::linear_combination<FieldT>;

class Poseidon_Round : public libsnark::gadget<FieldT> {
public:
    const FieldT c_i;                       // the round constant
    const std::vector<FieldT>* M;           // t * t, row-major
    const unsigned t;
    const std::vector<PoseidonLC> state;    // input state; elements past its size are zero
    const std::vector<FifthPower_gadget> sboxes;  // on state elements 0 .. nSBox-1
    const std::vector<PoseidonLC> outputs;  // the first nOutputs elements after mixing

    // Allocates the S-boxes; builds the output combinations.
    Poseidon_Round(libsnark::protoboard<FieldT>& pb, const FieldT& c_i, const std::vector<FieldT>& M, unsigned t,
                   unsigned nSBox, std::vector<PoseidonLC> state, unsigned nOutputs,
                   const std::string& annotation_prefix);

    // S-box by S-box: x * x = x2, x2 * x2 = x4, x * x4 = x5 with x = state[h] + c_i.
    void generate_r1cs_constraints() const;
    void generate_r1cs_witness() const;

private:
    static std::vector<FifthPower_gadget> make_sboxes(libsnark::protoboard<FieldT>& pb, unsigned nSBox,
                                                      const std::string& annotation_prefix);
    static std::vector<PoseidonLC> make_outputs(const FieldT& c_i, const std::vector<FieldT>& M, unsigned t,
                                                const std::vector<PoseidonLC>& state,
                                                const std::vector<FifthPower_gadget>& sboxes, unsigned nOutputs);
    PoseidonLC sbox_input(unsigned h) const;
};

// Value of a combination on the board (through the board's val, so a board
// in per-thread mode reads the calling thread's values).
FieldT lc_value(const libsnark::protoboard<FieldT>& pb, const PoseidonLC& lc);

}  // namespace ethsnarks
