#pragma once
// Generator of block witnesses for tests, benchmarks and demos. It keeps an
// accounts tree with per-account balances trees, creates accounts with EdDSA
// keys and emits blocks of any number of slots whose every record is proven
// against the trees, together with the public data and public input that the
// block circuit must reproduce, computed outside the circuit.
//
// Accounts live as they do in a running rollup: a deposit to a new account
// names its owner, a conditional key update gives it its first key, and from
// then on it sends, withdraws, updates its key and receives further deposits
// to the same address. By default the generator starts from such a state:
// every funded account, account 1 and the operator have an owner, so owned
// accounts take every role of a slot.

#include <gmpxx.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "circuit/plain/merkle_tree.hpp"

namespace oxel::plain {

// The transactions a generated slot can hold.
enum class TxKind {
    Noop,
    Deposit,                // to an owned account, for its owner's address (a further deposit);
                            // to a fresh account while none is owned
    DepositToAddress,       // to a fresh account that becomes owned by a new address
    DepositToNoopAccount,   // to account 1, which takes (or keeps) an owner
    DepositToOperator,      // to the operator's account, which takes (or keeps) an owner
    Transfer,               // signed, token equal to the fee token, to an owned account (another
                            // than the sender when there is one; an empty one while none is owned)
    TransferToNewAccount,   // signed, to an empty account that the transfer gives an owner
    TransferToSelf,         // signed, the sender is also the receiver
    TransferConditional,    // cond_type 1, no signature, both addresses published, to an owned account
    TransferAddressInDA,    // signed, put_address_in_da set, to an owned account
    Withdrawal,             // cond_type 0, signed
    WithdrawalFull,         // cond_type 1: the whole balance, nonce unchanged
    WithdrawalZero,         // cond_type 2: amount 0, nonce unchanged
    WithdrawalOther,        // cond_type 7: no signature, no amount rule
    PubkeyUpdate,           // signed, for the account's owner (binds a new one when it has none);
                            // a fee only when the named fee token is 0, the token it is taken from
    PubkeyUpdateConditional,  // no signature; an account without a key gets its first one
};

// Defects a generated block can carry, one at a time.
enum class InvalidKind {
    None,
    BadSignature,         // a required signature does not verify
    InsufficientBalance,  // a transfer moves more than the sender holds
    WrongSibling,         // one sibling hash of a Merkle proof is changed
    FeeAboveMaxFee,       // a fee above its signed maximum
    ExpiredValidUntil,    // valid_until not after the block's time stamp
    ZeroAccountId,        // a transaction acting on account 0
    WrongProofLength,     // an accounts-tree proof with one sibling missing
    ValueTooWide,         // a record value wider than its field
    FullWithdrawalBelowBalance,  // cond_type 1 withdrawing less than the whole balance
    ZeroWithdrawalWithAmount,    // cond_type 2 withdrawing a non-zero amount
    DepositToOtherOwner,         // a deposit naming another address than the account's owner
    TransferToOtherOwner,        // a transfer naming another address than the receiver's owner
    TransferToAddressZero,       // a transfer to a fresh account for address 0
    // Blocks the circuit would accept but whose ledger would be wrong, and
    // blocks at the limits of the 32-bit counters; the prover refuses them.
    TransferAcrossTokens,        // a transfer of a non-zero amount paying its fee in another token
    DepositToAddressZero,        // a deposit to a fresh account for address 0
    PubkeyUpdateAddressZero,     // a key update for address 0
    PubkeyUpdateFeeToken,        // a key update naming a fee token other than 0, with a fee
    SmallOrderKey,               // a key update to a point whose order divides 8
    TimestampAtLimit,            // the block's time stamp is 2^32 - 1
    NonceAtLimit,                // a no-op slot whose account 1 has nonce 2^32 - 1
    OperatorNonceAtLimit,        // the operator's nonce is 2^32 - 1
};

const char* txKindName(TxKind kind);
const char* invalidKindName(InvalidKind kind);
// Parses the names above; throws std::invalid_argument on an unknown name.
TxKind txKindFromName(const std::string& name);
InvalidKind invalidKindFromName(const std::string& name);
std::vector<TxKind> allTxKinds();
std::vector<InvalidKind> allInvalidKinds();

// One account's life from its first deposit, as slot kinds in order: a deposit
// names the owner of a new account, a conditional key update gives it a key,
// then it sends to an empty and to an owned account, withdraws with every
// cond_type, updates its key and receives a second deposit; then account 1
// and the operator take owners and a slot of every type follows. From a
// generator with no funded accounts, every acting slot is that account's.
std::vector<TxKind> accountLife();

struct GeneratedBlock {
    nlohmann::json witness;          // the block witness document
    std::vector<uint8_t> publicData; // the bytes the circuit hashes
    std::string publicDataHex;       // lowercase hexadecimal of publicData
    std::string publicInput;         // decimal: SHA-256 of publicData shifted right by 3
};

class BlockGenerator {
public:
    enum class Start {
        Owned,    // the funded accounts, account 1 and the operator have owners
        Unowned,  // no account has an owner yet
    };

    // Sets up the operator (account 2), account 1 (the no-op account) and
    // `users` funded accounts with keys derived from the seed.
    explicit BlockGenerator(uint64_t seed, unsigned users = 16, Start start = Start::Owned);

    // One block of kinds.size() slots (at least one), applied to the state.
    // An invalid kind is applied to the first slot it fits.
    GeneratedBlock generate(const std::vector<TxKind>& kinds, InvalidKind invalid = InvalidKind::None);

    // kinds for n slots drawn from the given mix (all kinds when empty).
    std::vector<TxKind> randomKinds(unsigned n, const std::vector<TxKind>& mix = {});

    const FieldT& root() const { return accounts_.root(); }
    uint32_t timestamp() const { return timestamp_; }

    static constexpr uint64_t kNoopAccount = 1;
    static constexpr uint64_t kOperatorAccount = 2;

private:
    struct User {
        uint64_t id;
        mpz_class secret;
    };
    struct Slot;

    uint64_t random(uint64_t bound);
    mpz_class randomBits(unsigned bits);
    uint64_t pickSender();
    uint64_t pickOwned(uint64_t other);
    uint64_t freshReceiver(FieldT& toAddress);
    FieldT ownerOrNew(uint64_t accountId);
    uint64_t newAccount(const mpz_class& secret);

    void fillTransaction(Slot& slot, TxKind kind);
    std::vector<bool> applySlot(Slot& slot, nlohmann::json& element);
    nlohmann::json balanceUpdate(uint64_t accountId, uint64_t tokenId, const FieldT& after);
    nlohmann::json accountUpdate(uint64_t accountId, const AccountValues& after);

    std::mt19937_64 rng_;
    AccountsTree accounts_;
    std::map<uint64_t, BalancesTree> balances_;
    std::map<uint64_t, mpz_class> secrets_;
    std::vector<uint64_t> senders_;     // accounts whose key the generator holds
    std::vector<uint64_t> keyless_;     // owned accounts without a key yet
    std::map<uint64_t, FieldT> owned_;  // accounts but 1 and the operator, and their owner
    uint64_t nextAccount_ = 3;
    uint32_t timestamp_ = 1600000000;
};

}  // namespace oxel::plain
