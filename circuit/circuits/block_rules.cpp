#include "circuit/circuits/block_rules.hpp"

#include <string>

#include "circuit/plain/jubjub.hpp"
#include "circuit/utils/utils.hpp"

namespace oxel {
namespace {

// Largest value of a 32-bit time or nonce.
const char* const kLargest32 = "4294967295";

std::string dec(const FieldT& value) { return fieldToBigInt(value).to_string(); }

// A curve point whose order divides the cofactor 8: 8P is the neutral point.
bool smallOrder(const plain::JubjubCurve& curve, const plain::JubjubPoint& p)
{
    return curve.isOnCurve(p) && curve.isLowOrder(p);
}

void checkTransfer(const std::string& slot, const Transfer& tx)
{
    // The receiver's balance is updated at the fee token's leaf.
    TVALIDATE(tx.token_id == tx.fee_token_id || tx.amount.is_zero())
        << slot << ": a transfer must pay its fee in the token it sends (token_id " << dec(tx.token_id)
        << ", fee_token_id " << dec(tx.fee_token_id) << "): the receiver would be credited in the fee token";
}

void checkDeposit(const std::string& slot, const Deposit& tx)
{
    TVALIDATE(!tx.to_address.is_zero())
        << slot << ": a deposit must name the account's owner (to_address 0): an account without owner "
        << "can be claimed by any later transfer";
}

void checkKeyUpdate(const std::string& slot, const PubkeyUpdate& tx, const plain::JubjubCurve& curve)
{
    // The fee leaves the token-0 balance whatever fee token was signed.
    TVALIDATE(tx.fee_token_id.is_zero() || tx.fee.is_zero())
        << slot << ": a key update must pay its fee in token 0 (fee_token_id " << dec(tx.fee_token_id) << ", fee "
        << dec(tx.fee) << "): the fee is taken from token 0";
    TVALIDATE(!tx.address.is_zero())
        << slot << ": a key update must name the account's owner (address 0): an account without owner "
        << "can be claimed by any later transfer";
    TVALIDATE(!smallOrder(curve, {tx.public_key_x, tx.public_key_y}))
        << slot << ": a key update must not set a key of small order (public_key_x " << dec(tx.public_key_x)
        << ", public_key_y " << dec(tx.public_key_y) << "): anyone could sign for the account";
}

}  // namespace

void checkBlockRules(const Block& block)
{
    const FieldT largest(kLargest32);
    // The unused records' valid_until is the largest time and must lie after
    // the block's.
    TVALIDATE(block.timestamp != largest)
        << "block timestamp " << kLargest32 << " is the largest time: no valid_until can lie after it";
    TVALIDATE(block.account_update_operator.before.nonce != largest)
        << "block operator (account_id " << dec(block.operator_account_id) << ") has nonce " << kLargest32
        << ": its nonce cannot be increased within 32 bits";

    const plain::JubjubCurve& curve = plain::JubjubCurve::babyJubjub();
    for (std::size_t i = 0; i < block.tx_witness.size(); ++i) {
        const UniversalTransaction& tx = block.tx_witness[i];
        const std::string slot = "slot " + std::to_string(i);
        // Every slot increases account A's nonce in some of its circuits,
        // even a no-op's.
        const AccountUpdate& accountA = tx.witness.account_update_from;
        TVALIDATE(accountA.before.nonce != largest)
            << slot << ": account A (account_id " << dec(accountA.account_id) << ") has nonce " << kLargest32
            << ": its nonce cannot be increased within 32 bits";

        if (tx.tx_type == FieldT(long(TX_TYPE_TRANSFER))) {
            checkTransfer(slot, tx.transfer);
        } else if (tx.tx_type == FieldT(long(TX_TYPE_DEPOSIT))) {
            checkDeposit(slot, tx.deposit);
        } else if (tx.tx_type == FieldT(long(TX_TYPE_PUBKEY_UPDATE))) {
            checkKeyUpdate(slot, tx.pubkey_update, curve);
        }
    }
}

}  // namespace oxel
