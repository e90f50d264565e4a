#pragma once
// Account and balance leaves and the gadgets that prove one change of a leaf
// in the accounts tree (depth 16) or in an account's balances tree (depth 8):
// the leaf before lies under the given root, and the leaf after, with the
// same siblings, yields the new root.

#include <string>

#include "circuit/gadgets/arithmetic_gadgets.hpp"
#include "circuit/gadgets/merkle_tree_gadget.hpp"
#include "circuit/gadgets/witness_records.hpp"
#include "ethsnarks/jubjub/point.hpp"

namespace oxel {

// Leaf hashers.
using HashAccountLeaf = ethsnarks::Poseidon_gadget_T<6, 1, 6, 52, 5, 1, true>;
using HashBalanceLeaf = ethsnarks::Poseidon_gadget_T<5, 1, 6, 52, 1, 1, true>;

constexpr unsigned int TREE_DEPTH_ACCOUNTS = 16;
constexpr unsigned int TREE_DEPTH_TOKENS = 8;

// The variables of one account leaf; owns and allocates nothing.
struct AccountState {
    VariableT owner;
    VariableT publicKeyX;
    VariableT publicKeyY;
    VariableT nonce;
    VariableT balancesRoot;
};

// The variable of one balance leaf.
struct BalanceState {
    VariableT balance;
};

// Fresh variables for an account leaf: owner, public key x then y, nonce,
// balances root. No constraints.
class AccountGadget : public GadgetT {
public:
    const VariableT owner;
    const ethsnarks::jubjub::VariablePointT publicKey;
    const VariableT nonce;
    const VariableT balancesRoot;

    AccountGadget(ProtoboardT& pb, const std::string& prefix);

    void generate_r1cs_witness(const AccountLeaf& account);
};

// A fresh variable for a balance leaf. No constraints.
class BalanceGadget : public GadgetT {
public:
    const VariableT balance;

    BalanceGadget(ProtoboardT& pb, const std::string& prefix);

    void generate_r1cs_witness(const BalanceLeaf& leaf);
};

// The running value of one balance; later values are appended by the
// transaction circuits. Allocates nothing.
class DynamicBalanceGadget : public DynamicVariableGadget {
public:
    DynamicBalanceGadget(ProtoboardT& pb, const VariableT& balance, const std::string& prefix);
    DynamicBalanceGadget(ProtoboardT& pb, const BalanceGadget& balance, const std::string& prefix);

    const VariableT& balance() const { return back(); }

    void generate_r1cs_constraints() {}
    void generate_r1cs_witness() {}
};

class UpdateAccountGadget : public GadgetT {
public:
    HashAccountLeaf leafBefore;
    HashAccountLeaf leafAfter;
    AccountState accountBefore;
    AccountState accountAfter;
    const VariableArrayT proof;  // 48 siblings, leaf level first
    MerklePathCheckT proofVerifierBefore;
    MerklePathT rootCalculatorAfter;

    // Check: 32 address bits, least significant first.
    UpdateAccountGadget(ProtoboardT& pb, const VariableT& merkleRoot, const VariableArrayT& address,
                        const AccountState& before, const AccountState& after, const std::string& prefix);

    // The accounts root after the update.
    const VariableT& result() const { return rootCalculatorAfter.result(); }

    // adds both leaf hashes, the path before tied to the root, the path after
    void generate_r1cs_constraints();
    // The states, the address bits and the root must hold their values.
    // Validate: 48 proof values; the record's roots match the board.
    void generate_r1cs_witness(const AccountUpdate& update);
};

class UpdateBalanceGadget : public GadgetT {
public:
    HashBalanceLeaf leafBefore;
    HashBalanceLeaf leafAfter;
    BalanceState balanceBefore;
    BalanceState balanceAfter;
    const VariableArrayT proof;  // 24 siblings, leaf level first
    MerklePathCheckT proofVerifierBefore;
    MerklePathT rootCalculatorAfter;

    // Check: 16 address bits, least significant first.
    UpdateBalanceGadget(ProtoboardT& pb, const VariableT& merkleRoot, const VariableArrayT& tokenID,
                        const BalanceState& before, const BalanceState& after, const std::string& prefix);

    // The balances root after the update.
    const VariableT& result() const { return rootCalculatorAfter.result(); }

    // adds both leaf hashes, the path before tied to the root, the path after
    void generate_r1cs_constraints();
    // Validate: 24 proof values; the computed root after equals the record's.
    void generate_r1cs_witness(const BalanceUpdate& update);
};

// Writes the five values of an account state to standard output, as
// decimal numbers.
void print_account(const ProtoboardT& pb, const AccountState& state);

}  // namespace oxel
