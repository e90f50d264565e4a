/*
 * Fills account and balance leaf variables from witness records and builds the gadgets that prove
 * one change of a leaf: the leaf is hashed before and after, the old hash's path is checked
 * against the given root, and the new hash with the same siblings yields the new root. Each
 * update's witness is written in a fixed order: leaf hashes first, then the siblings after a
 * length check, then both paths, then the computed roots are compared with the record's. When the
 * root after disagrees, the leaf values are printed to standard output before the validation
 * fails.
 */
#include "circuit/gadgets/account_gadget.hpp"

#include <iostream>

#include "circuit/utils/utils.hpp"
#include "ethsnarks/utils/make_variable.hpp"

namespace oxel {
namespace {

// A field element for the log: its stream form is the raw bytes key files
// hold, so log lines take its decimal number.
std::string toDecimal(const FieldT& value) { return fieldToBigInt(value).to_string(); }

// Checked before any proof variable is written.
void requireProofLength(const Proof& proof, size_t expected, const char* tree) {
    // The expected count is the size of the proof array, three siblings per tree level: 48 for
    // accounts at depth 16 and 24 for balances at depth 8. A proof of any other length fails here,
    // so no sibling variable has been written yet.
    TVALIDATE_EQ(proof.data.size(), expected) << "a " << tree << " tree proof holds " << expected << " values";
}

}  // namespace

AccountGadget::AccountGadget(ProtoboardT& pb, const std::string& prefix)
    : GadgetT(pb, prefix),
      owner(ethsnarks::make_variable(pb, FMT(prefix, ".owner"))),
      publicKey(pb, FMT(prefix, ".publicKey")),
      nonce(ethsnarks::make_variable(pb, FMT(prefix, ".nonce"))),
      balancesRoot(ethsnarks::make_variable(pb, FMT(prefix, ".balancesRoot"))) {}

// Only assigns the five variables from the record, address into owner; it adds no constraints and
// checks no widths.
void AccountGadget::generate_r1cs_witness(const AccountLeaf& account) {
    pb.val(owner) = account.address;
    pb.val(publicKey.x) = account.public_key_x;
    pb.val(publicKey.y) = account.public_key_y;
    pb.val(nonce) = account.nonce;
    pb.val(balancesRoot) = account.balance_root;
}

BalanceGadget::BalanceGadget(ProtoboardT& pb, const std::string& prefix)
    : GadgetT(pb, prefix), balance(ethsnarks::make_variable(pb, FMT(prefix, ".balance"))) {}

void BalanceGadget::generate_r1cs_witness(const BalanceLeaf& leaf) { pb.val(balance) = leaf.balance; }

DynamicBalanceGadget::DynamicBalanceGadget(ProtoboardT& pb, const VariableT& balance, const std::string& prefix)
    : DynamicVariableGadget(pb, balance, prefix) {}

DynamicBalanceGadget::DynamicBalanceGadget(ProtoboardT& pb, const BalanceGadget& balance, const std::string& prefix)
    : DynamicBalanceGadget(pb, balance.balance, prefix) {}

// Both path gadgets read the same proof array and the same address bits, so the new root describes
// a tree that differs from the old one in this leaf only. The leaf is hashed as owner, key x, key
// y, nonce, balances root; changing that order changes every leaf hash and so every root. Members
// initialize in declaration order, and the header declares the proof before the two path gadgets
// that take it.
UpdateAccountGadget::UpdateAccountGadget(ProtoboardT& pb, const VariableT& merkleRoot, const VariableArrayT& address,
                                         const AccountState& before, const AccountState& after,
                                         const std::string& prefix)
    : GadgetT(pb, prefix),
      leafBefore(pb, VariableArrayT{before.owner, before.publicKeyX, before.publicKeyY, before.nonce, before.balancesRoot},
                 FMT(prefix, ".leafBefore")),
      leafAfter(pb, VariableArrayT{after.owner, after.publicKeyX, after.publicKeyY, after.nonce, after.balancesRoot},
                FMT(prefix, ".leafAfter")),
      accountBefore(before),
      accountAfter(after),
      proof(ethsnarks::make_var_array(pb, TREE_DEPTH_ACCOUNTS * 3, FMT(prefix, ".proof"))),
      proofVerifierBefore(pb, TREE_DEPTH_ACCOUNTS, address, leafBefore.result(), proof, merkleRoot,
                          FMT(prefix, ".pathBefore")),
      rootCalculatorAfter(pb, TREE_DEPTH_ACCOUNTS, address, leafAfter.result(), proof, FMT(prefix, ".pathAfter")) {}

void UpdateAccountGadget::generate_r1cs_constraints() {
    leafBefore.generate_r1cs_constraints();
    leafAfter.generate_r1cs_constraints();
    proofVerifierBefore.generate_r1cs_constraints();
    rootCalculatorAfter.generate_r1cs_constraints();
}

void UpdateAccountGadget::generate_r1cs_witness(const AccountUpdate& update) {
    // The leaf hashes come first because both paths take their results as the leaf input;
    // computing the paths earlier would hash stale values.
    leafBefore.generate_r1cs_witness();
    leafAfter.generate_r1cs_witness();

    requireProofLength(update.proof, proof.size(), "accounts");
    proof.fill_with_field_elements(pb, update.proof.data);

    proofVerifierBefore.generate_r1cs_witness();
    rootCalculatorAfter.generate_r1cs_witness();

    // The record's roots must agree with the board: a mismatch means the
    // witness belongs to another state.
    TVALIDATE_EQ(pb.val(proofVerifierBefore.m_expected_root), update.rootBefore);
    // The root before fails at once, but the root after first prints both account states, then
    // fails through the same comparison, so a mismatch always stops witness generation.
    if (pb.val(rootCalculatorAfter.result()) != update.rootAfter) {
        std::cout << "rootBefore: \n";
        print_account(pb, accountBefore);
        std::cout << "rootAfter: \n";
        print_account(pb, accountAfter);
        TVALIDATE_EQ(pb.val(rootCalculatorAfter.result()), update.rootAfter);
    }
}

// Same scheme as the account update, with a one-value leaf holding the balance, 16 token id bits
// and 24 siblings; the record's root before is not compared here.
UpdateBalanceGadget::UpdateBalanceGadget(ProtoboardT& pb, const VariableT& merkleRoot, const VariableArrayT& tokenID,
                                         const BalanceState& before, const BalanceState& after,
                                         const std::string& prefix)
    : GadgetT(pb, prefix),
      leafBefore(pb, VariableArrayT{before.balance}, FMT(prefix, ".leafBefore")),
      leafAfter(pb, VariableArrayT{after.balance}, FMT(prefix, ".leafAfter")),
      balanceBefore(before),
      balanceAfter(after),
      proof(ethsnarks::make_var_array(pb, TREE_DEPTH_TOKENS * 3, FMT(prefix, ".proof"))),
      proofVerifierBefore(pb, TREE_DEPTH_TOKENS, tokenID, leafBefore.result(), proof, merkleRoot,
                          FMT(prefix, ".pathBefore")),
      rootCalculatorAfter(pb, TREE_DEPTH_TOKENS, tokenID, leafAfter.result(), proof, FMT(prefix, ".pathAfter")) {}

void UpdateBalanceGadget::generate_r1cs_constraints() {
    leafBefore.generate_r1cs_constraints();
    leafAfter.generate_r1cs_constraints();
    proofVerifierBefore.generate_r1cs_constraints();
    rootCalculatorAfter.generate_r1cs_constraints();
}

void UpdateBalanceGadget::generate_r1cs_witness(const BalanceUpdate& update) {
    leafBefore.generate_r1cs_witness();
    leafAfter.generate_r1cs_witness();

    requireProofLength(update.proof, proof.size(), "balances");
    proof.fill_with_field_elements(pb, update.proof.data);

    proofVerifierBefore.generate_r1cs_witness();
    rootCalculatorAfter.generate_r1cs_witness();

    // The root before is bound by the path's last constraint, not checked here.
    const FieldT computedRoot = pb.val(rootCalculatorAfter.result());
    if (computedRoot != update.rootAfter) {
        std::cout << "Before:\n" << toDecimal(pb.val(balanceBefore.balance)) << "\n";
        std::cout << "After:\n" << toDecimal(pb.val(balanceAfter.balance)) << "\n";
        // The comparison is repeated inside TVALIDATE so the failure carries both roots in
        // decimal; reaching this line means it always fails.
        TVALIDATE(computedRoot == update.rootAfter) << "balances root after: computed " << toDecimal(computedRoot)
                                                    << ", given " << toDecimal(update.rootAfter);
    }
}

// Uses decimal text, since a field element's stream form is raw bytes; the fields print in leaf
// hash order.
void print_account(const ProtoboardT& pb, const AccountState& state) {
    std::cout << "- owner: " << toDecimal(pb.val(state.owner)) << std::endl;
    std::cout << "- publicKeyX: " << toDecimal(pb.val(state.publicKeyX)) << std::endl;
    std::cout << "- publicKeyY: " << toDecimal(pb.val(state.publicKeyY)) << std::endl;
    std::cout << "- nonce: " << toDecimal(pb.val(state.nonce)) << std::endl;
    std::cout << "- balancesRoot: " << toDecimal(pb.val(state.balancesRoot)) << std::endl;
}

}  // namespace oxel
