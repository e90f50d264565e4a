#pragma once
// The block circuit: a fixed number of transaction slots, each able to hold
// any of the five transaction types, chained through the accounts root, then
// the block operator's nonce increase, the public data and its hash.

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "circuit/circuits/circuit.hpp"
#include "circuit/circuits/public_data_gadget.hpp"
#include "circuit/circuits/transaction_gadget.hpp"

namespace oxel {

class UniversalCircuit : public Circuit {
public:
    // Members in construction order, which fixes the variable numbering.
    PublicDataGadget publicData;  // first: the public input is variable 1
    Constants constants;
    ethsnarks::jubjub::Params params;
    AccountGadget operatorAccountBefore;
    DualVariableGadget merkleRootBefore;   // 256 bits
    DualVariableGadget merkleRootAfter;    // 256 bits
    DualVariableGadget timestamp;          // 32 bits
    DualVariableGadget operatorAccountID;  // 32 bits
    std::unique_ptr<libsnark::dual_variable_gadget<FieldT>> numConditionalTransactions;
    AddGadget operatorNonceAfter;          // the operator's nonce + 1
    unsigned int blockSize = 0;
    // Slots never move once built: later slots refer to variables inside
    // earlier ones, and Poseidon copies inside them are their constraints'
    // translators.
    std::vector<std::unique_ptr<TransactionGadget>> transactions;
    std::unique_ptr<UpdateAccountGadget> operatorAccountUpdate;

    // The board must be fresh (nothing allocated but the constant one).
    UniversalCircuit(libsnark::protoboard<FieldT>& pb, const std::string& prefix);
    UniversalCircuit(const UniversalCircuit&) = delete;
    UniversalCircuit& operator=(const UniversalCircuit&) = delete;
    ~UniversalCircuit() override;

    // Builds blockSize (>= 1) slots and adds every constraint; called once.
    void generateConstraints(unsigned int blockSize) override;
    // Reads the block witness and assigns every value. False (after printing
    // "Invalid number of transactions: ") when the block has another number
    // of transactions; throws on every other failure, and on a block that
    // checkBlockRules refuses before any value is assigned.
    bool generateWitness(const nlohmann::json& input) override;
    int getBlockType() override { return 0; }
    unsigned int getBlockSize() override { return blockSize; }
    void printInfo() override;
};

}  // namespace oxel
