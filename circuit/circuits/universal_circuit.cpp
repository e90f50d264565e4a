/*
 * Assembles the whole block proof. generateConstraints builds blockSize transaction slots that
 * pass the accounts root and the conditional-transaction count from one slot to the next. It then
 * adds the operator's nonce update, the public data and the final root check. generateWitness must
 * come after it: it reads the block, checks its rules, and assigns values in that same order,
 * because each slot reads its predecessor's outputs. Only the operator's nonce changes after the
 * last slot, and the resulting root must equal merkleRootAfter.
 */
#include "circuit/circuits/universal_circuit.hpp"

#include <iostream>

#include "circuit/circuits/block_rules.hpp"
#include "circuit/utils/utils.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"

namespace oxel {

namespace {

// Baby Jubjub of the signatures: base point, twisted Edwards a and d,
// Montgomery A and scale.
ethsnarks::jubjub::Params blockCurveParams()
{
    ethsnarks::jubjub::Params params;
    params.Gx = FieldT("16540640123574156134436876038791482806971768689494387082833631921987005038935");
    params.Gy = FieldT("20819045374670962167435360035096875258406992893633759881276124905556507972311");
    params.a = FieldT("168700");
    params.d = FieldT("168696");
    params.montgomery_A = FieldT("168698");
    params.montgomery_scale = FieldT("1");
    return params;
}

// The header is 256 + 256 + 32 + 32 + 32 = 608 bits: both roots, the timestamp, the count and the
// operator id. A slot is 544 bits (68 bytes), split into 232 and 312 bits.
constexpr std::size_t HEADER_BITS = 608;
constexpr std::size_t SLOT_BITS = 544;
constexpr std::size_t SLOT_FIRST_SECTION_BITS = 232;  // 29 bytes

}  // namespace

UniversalCircuit::UniversalCircuit(libsnark::protoboard<FieldT>& pb, const std::string& prefix)
    : Circuit(pb, prefix),
      publicData(pb, ""),
      constants(pb, ""),
      params(blockCurveParams()),
      operatorAccountBefore(pb, ""),
      merkleRootBefore(pb, 256, ""),
      merkleRootAfter(pb, 256, ""),
      timestamp(pb, 32, ""),
      operatorAccountID(pb, 32, ""),
      operatorNonceAfter(pb, operatorAccountBefore.nonce, constants.one, 32, "")
{
}

UniversalCircuit::~UniversalCircuit() = default;

void UniversalCircuit::generateConstraints(unsigned int size)
{
    // An empty block is refused, and a second call would rebuild slots on the same board.
    TCHECK_GE(size, 1u) << "a block circuit needs at least one transaction slot";
    TCHECK(transactions.empty()) << "the constraints of a block circuit are generated once";
    blockSize = size;

    constants.generate_r1cs_constraints();
    merkleRootBefore.generate_r1cs_constraints(true);
    merkleRootAfter.generate_r1cs_constraints(true);
    timestamp.generate_r1cs_constraints(true);
    operatorAccountID.generate_r1cs_constraints(true);
    operatorNonceAfter.generate_r1cs_constraints();

    transactions.reserve(blockSize);
    for (unsigned int i = 0; i < blockSize; ++i) {
        const VariableT& accountsRoot =
            i == 0 ? merkleRootBefore.packed : transactions.back()->accountUpdateOperator.result();
        const VariableT& countBefore =
            i == 0 ? constants.zero : transactions.back()->getNumConditionalTransactionsAfter();
        transactions.emplace_back(std::make_unique<TransactionGadget>(pb, params, constants, accountsRoot,
                                                                      timestamp.packed, operatorAccountID.bits,
                                                                      countBefore, "tx_" + std::to_string(i)));
        transactions.back()->generate_r1cs_constraints();
        tarvik::utils::interrupt_point();
    }

    // This account update changes only the operator's nonce, by one. The operator's fee balances
    // change inside each slot's own operator update.
    const TransactionGadget& last = *transactions.back();
    const AccountState before{operatorAccountBefore.owner, operatorAccountBefore.publicKey.x,
                              operatorAccountBefore.publicKey.y, operatorAccountBefore.nonce,
                              operatorAccountBefore.balancesRoot};
    AccountState after = before;
    after.nonce = operatorNonceAfter.result();
    operatorAccountUpdate = std::make_unique<UpdateAccountGadget>(pb, last.accountUpdateOperator.result(),
                                                                  operatorAccountID.bits, before, after, "");
    operatorAccountUpdate->generate_r1cs_constraints();

    // The count is bounded to 32 bits only here, once, over the total that the slots have summed.
    numConditionalTransactions = std::make_unique<libsnark::dual_variable_gadget<FieldT>>(
        pb, last.getNumConditionalTransactionsAfter(), 32, FMT(annotation_prefix, ".numConditionalTransactions"));
    numConditionalTransactions->generate_r1cs_constraints(true);

    tarvik::utils::interrupt_point();

    // The order of these calls fixes the header's bit layout.
    publicData.add(merkleRootBefore.bits);
    publicData.add(merkleRootAfter.bits);
    publicData.add(timestamp.bits);
    publicData.add(numConditionalTransactions->bits);
    publicData.add(operatorAccountID.bits);
    for (const auto& tx : transactions) {
        // Type bits most significant first, then the data bits as the
        // selector yields them.
        VariableArrayT slotBits = reverse(tx->txType.bits);
        const VariableArrayT data = tx->txSelector.getPublicData();
        slotBits.insert(slotBits.end(), data.begin(), data.end());
        publicData.add(reverse(slotBits));
    }
    // Every slot's first 29 bytes, then every slot's remaining 39 bytes.
    const VariableArrayT& bits = publicData.publicDataBits;
    // This assumes every slot added exactly SLOT_BITS. With two slots the result is header,
    // slot0[0,232), slot1[0,232), slot0[232,544), slot1[232,544).
    VariableArrayT ordered(bits.begin(), bits.begin() + HEADER_BITS);
    for (unsigned int j = 0; j < blockSize; ++j) {
        const auto slot = bits.begin() + HEADER_BITS + SLOT_BITS * j;
        ordered.insert(ordered.end(), slot, slot + SLOT_FIRST_SECTION_BITS);
    }
    for (unsigned int j = 0; j < blockSize; ++j) {
        const auto slot = bits.begin() + HEADER_BITS + SLOT_BITS * j;
        ordered.insert(ordered.end(), slot + SLOT_FIRST_SECTION_BITS, slot + SLOT_BITS);
    }
    // The order is replaced before publicData's constraints are built, so the public input covers
    // the reordered bits.
    publicData.publicDataBits = ordered;

    publicData.generate_r1cs_constraints();
    requireEqual(pb, operatorAccountUpdate->result(), merkleRootAfter.packed, "newMerkleRoot");
}

bool UniversalCircuit::generateWitness(const nlohmann::json& input)
{
    TCHECK(!transactions.empty()) << "the constraints of a block circuit come before its witness";
    const Block block = readBlock(input);
    // A mismatch returns false before anything is assigned, so the board keeps its earlier values.
    if (block.tx_witness.size() != blockSize) {
        std::cout << "Invalid number of transactions: " << block.tx_witness.size() << std::endl;
        return false;
    }
    // Before any value is assigned: a refused block leaves the board as it was.
    checkBlockRules(block);

    constants.generate_r1cs_witness();
    operatorAccountBefore.generate_r1cs_witness(block.account_update_operator.before);
    merkleRootBefore.generate_r1cs_witness(pb, block.merkle_root_before);
    merkleRootAfter.generate_r1cs_witness(pb, block.merkle_root_after);
    timestamp.generate_r1cs_witness(pb, block.timestamp);
    operatorAccountID.generate_r1cs_witness(pb, block.operator_account_id);
    // The operator's nonce increase reads the nonce assigned on the line before.
    operatorNonceAfter.generate_r1cs_witness();

    tarvik::utils::interrupt_point();
    for (unsigned int i = 0; i < blockSize; ++i) {
        // Slots are filled in order, because slot i reads slot i-1's root and count.
        transactions[i]->generate_r1cs_witness(block.tx_witness[i]);
    }
    tarvik::utils::interrupt_point();

    // The operator's account update takes the last slot's root, so it has to follow the loop.
    operatorAccountUpdate->generate_r1cs_witness(block.account_update_operator);
    // The last slot has already set the packed count, and only its bits are derived here.
    numConditionalTransactions->generate_r1cs_witness_from_packed();
    publicData.generate_r1cs_witness();
    return true;
}

void UniversalCircuit::printInfo()
{
    const std::size_t count = pb.num_constraints();
    // Integer division spreads the header and operator constraints over the slots: 1,000,003
    // constraints over 8 slots prints 125000/tx.
    std::cout << count << " constraints (" << count / blockSize << "/tx)" << std::endl;
}

}  // namespace oxel
