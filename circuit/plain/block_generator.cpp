/*
 * Builds random test blocks outside the circuit, from the same tree updates the circuit proves.
 * BlockGenerator keeps an accounts tree, one balances tree per account, each account's secret, the
 * owned, keyless and sender lists, and a running timestamp. generate picks the slot that carries
 * the requested defect. For each slot, fillTransaction draws a record from the current state and
 * applySlot applies its seven updates, recording proofs and roots before and after each. A final
 * update bumps the operator nonce, and the header and slot bits become the public data, whose
 * SHA-256 shifted right by 3 is the public input.
 */
#include "circuit/plain/block_generator.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "circuit/plain/eddsa.hpp"
#include "circuit/utils/float_code.hpp"
#include "circuit/plain/field_int.hpp"
#include "circuit/plain/jubjub.hpp"
#include "circuit/plain/poseidon_hashes.hpp"

namespace oxel::plain {

namespace {

using nlohmann::json;

// One row per transaction kind. The table order is the order allTxKinds returns, and the names are
// what txKindName and txKindFromName map between.
struct KindName {
    TxKind kind;
    const char* name;
};
const KindName kKindNames[] = {
    {TxKind::Noop, "noop"},
    {TxKind::Deposit, "deposit"},
    {TxKind::DepositToAddress, "deposit-to-address"},
    {TxKind::DepositToNoopAccount, "deposit-to-account-1"},
    {TxKind::DepositToOperator, "deposit-to-operator"},
    {TxKind::Transfer, "transfer"},
    {TxKind::TransferToNewAccount, "transfer-to-new-account"},
    {TxKind::TransferToSelf, "transfer-to-self"},
    {TxKind::TransferConditional, "transfer-conditional"},
    {TxKind::TransferAddressInDA, "transfer-address-in-da"},
    {TxKind::Withdrawal, "withdrawal"},
    {TxKind::WithdrawalFull, "withdrawal-full"},
    {TxKind::WithdrawalZero, "withdrawal-zero"},
    {TxKind::WithdrawalOther, "withdrawal-other"},
    {TxKind::PubkeyUpdate, "pubkey-update"},
    {TxKind::PubkeyUpdateConditional, "pubkey-update-conditional"},
};

struct InvalidName {
    InvalidKind kind;
    const char* name;
};
// InvalidKind::None is in the table so that it has a name, but allInvalidKinds leaves it out.
const InvalidName kInvalidNames[] = {
    {InvalidKind::None, "none"},
    {InvalidKind::BadSignature, "bad-signature"},
    {InvalidKind::InsufficientBalance, "insufficient-balance"},
    {InvalidKind::WrongSibling, "wrong-sibling"},
    {InvalidKind::FeeAboveMaxFee, "fee-above-max-fee"},
    {InvalidKind::ExpiredValidUntil, "expired-valid-until"},
    {InvalidKind::ZeroAccountId, "zero-account-id"},
    {InvalidKind::WrongProofLength, "wrong-proof-length"},
    {InvalidKind::ValueTooWide, "value-too-wide"},
    {InvalidKind::FullWithdrawalBelowBalance, "full-withdrawal-below-balance"},
    {InvalidKind::ZeroWithdrawalWithAmount, "zero-withdrawal-with-amount"},
    {InvalidKind::DepositToOtherOwner, "deposit-to-other-owner"},
    {InvalidKind::TransferToOtherOwner, "transfer-to-other-owner"},
    {InvalidKind::TransferToAddressZero, "transfer-to-address-zero"},
    {InvalidKind::TransferAcrossTokens, "transfer-across-tokens"},
    {InvalidKind::DepositToAddressZero, "deposit-to-address-zero"},
    {InvalidKind::PubkeyUpdateAddressZero, "pubkey-update-address-zero"},
    {InvalidKind::PubkeyUpdateFeeToken, "pubkey-update-fee-token"},
    {InvalidKind::SmallOrderKey, "small-order-key"},
    {InvalidKind::TimestampAtLimit, "timestamp-at-limit"},
    {InvalidKind::NonceAtLimit, "nonce-at-limit"},
    {InvalidKind::OperatorNonceAtLimit, "operator-nonce-at-limit"},
};

// The slot type code. It is written as each slot's first 8 bits and used as the index into
// kTypeNames in applySlot.
enum TypeCode : unsigned { NOOP = 0, DEPOSIT = 1, WITHDRAWAL = 2, TRANSFER = 3, PUBKEY_UPDATE = 4 };

// Tokens 0, 1 and 2; every user starts with a balance in each of them.
const uint64_t kTokens = 3;
// The widest slot layout, a withdrawal: 8 + 160 + 32 + 16 + 96 + 16 + 16 + 32 + 160 = 536 bits.
// Every slot's data is padded to this width, and with the 8 type bits a slot takes 544 bits, or 68
// bytes.
constexpr unsigned kSlotDataBits = 536;
// 2^32 - 1, the largest value a 32-bit field holds. validUntil is capped at it, and the limit
// defects set nonces and the timestamp to it.
constexpr uint32_t kLimit32 = 4294967295U;

bool isDepositKind(TxKind kind)
{
    return kind == TxKind::Deposit || kind == TxKind::DepositToAddress || kind == TxKind::DepositToNoopAccount ||
           kind == TxKind::DepositToOperator;
}

bool isTransferKind(TxKind kind)
{
    return kind == TxKind::Transfer || kind == TxKind::TransferToNewAccount || kind == TxKind::TransferToSelf ||
           kind == TxKind::TransferConditional || kind == TxKind::TransferAddressInDA;
}

bool isPubkeyUpdateKind(TxKind kind) { return kind == TxKind::PubkeyUpdate || kind == TxKind::PubkeyUpdateConditional; }

// Goes through a decimal string, so any 64-bit value converts exactly.
FieldT fe(uint64_t v) { return to_field(mpz_class(std::to_string(v))); }
FieldT fe(const mpz_class& v) { return to_field(v); }
std::string dec(const FieldT& v) { return to_decimal(v); }
std::string dec(const mpz_class& v) { return v.get_str(10); }
// Reads the integer through get_ui, so it is used only where the value fits, such as a nonce.
uint64_t u64(const FieldT& v) { return to_integer(v).get_ui(); }

// The float code of value and the value the code stands for.
std::pair<uint64_t, mpz_class> floatCode(const mpz_class& value, const FloatEncoding& encoding)
{
    // The code comes from toFloat and is then decoded back. Callers move the decoded value, which
    // need not equal the exact one.
    const uint32_t code = toFloat(BigInt(value.get_str(10)), encoding);
    return {code, mpz_class(fromFloat(code, encoding).to_string())};
}

// Values go out as decimal strings under the keys of the Signature record: Rx, Ry and s.
json signatureJson(const EddsaSignature& sig)
{
    return json{{"Rx", dec(sig.R.x)}, {"Ry", dec(sig.R.y)}, {"s", dec(sig.s)}};
}

json proofJson(const std::vector<FieldT>& proof)
{
    json out = json::array();
    for (const FieldT& v : proof) out.push_back(dec(v));
    return out;
}

// Bits most significant first.
class BitWriter {
public:
    // Writes bit width-1 down to bit 0, so higher bits of value are dropped. For example, put(5,
    // 4) writes 0, 1, 0, 1.
    void put(const mpz_class& value, unsigned width)
    {
        for (unsigned i = width; i-- > 0;) bits.push_back(mpz_tstbit(value.get_mpz_t(), i) != 0);
    }
    void put(const FieldT& value, unsigned width) { put(to_integer(value), width); }
    std::vector<bool> bits;
};

// Bit i sets mask 0x80 >> (i % 8) of byte i / 8, so bit 0 is the top bit of byte 0. Callers pass
// whole bytes: a 608-bit header and 544 bits per slot.
std::vector<uint8_t> toBytes(const std::vector<bool>& bits)
{
    std::vector<uint8_t> bytes(bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
    }
    return bytes;
}

// The larger of the two square roots as integers: the compressed key's sign.
bool isLargerRoot(const FieldT& x) { return !x.is_zero() && !isNegative(x); }

}  // namespace

// Linear search over the table; a kind missing from it yields "?" rather than an error.
const char* txKindName(TxKind kind)
{
    for (const auto& entry : kKindNames)
        if (entry.kind == kind) return entry.name;
    return "?";
}

const char* invalidKindName(InvalidKind kind)
{
    for (const auto& entry : kInvalidNames)
        if (entry.kind == kind) return entry.name;
    return "?";
}

// The inverse of txKindName. An unknown name throws std::invalid_argument instead of returning a
// default.
TxKind txKindFromName(const std::string& name)
{
    for (const auto& entry : kKindNames)
        if (name == entry.name) return entry.kind;
    throw std::invalid_argument("unknown transaction kind: " + name);
}

InvalidKind invalidKindFromName(const std::string& name)
{
    for (const auto& entry : kInvalidNames)
        if (name == entry.name) return entry.kind;
    throw std::invalid_argument("unknown invalid kind: " + name);
}

std::vector<TxKind> allTxKinds()
{
    std::vector<TxKind> kinds;
    for (const auto& entry : kKindNames) kinds.push_back(entry.kind);
    return kinds;
}

// Only the defects, so every entry asks generate for an invalid block.
std::vector<InvalidKind> allInvalidKinds()
{
    std::vector<InvalidKind> kinds;
    for (const auto& entry : kInvalidNames)
        if (entry.kind != InvalidKind::None) kinds.push_back(entry.kind);
    return kinds;
}

// A fixed sequence of 20 kinds in which each of the 16 kinds appears at least once. In a fresh
// generator, the first DepositToAddress finds no owned account to reuse and creates a keyless one.
// The following PubkeyUpdateConditional then gives that account its key and adds it to the
// senders.
std::vector<TxKind> accountLife()
{
    return {TxKind::DepositToAddress,
            TxKind::PubkeyUpdateConditional,
            TxKind::TransferToNewAccount,
            TxKind::Transfer,
            TxKind::TransferToSelf,
            TxKind::TransferConditional,
            TxKind::TransferAddressInDA,
            TxKind::Withdrawal,
            TxKind::WithdrawalFull,
            TxKind::WithdrawalZero,
            TxKind::WithdrawalOther,
            TxKind::PubkeyUpdate,
            TxKind::Deposit,
            TxKind::DepositToNoopAccount,
            TxKind::DepositToOperator,
            TxKind::Noop,
            TxKind::Deposit,
            TxKind::Transfer,
            TxKind::Withdrawal,
            TxKind::PubkeyUpdate};
}

// One slot being generated: the transaction record and its effect as the
// selected outputs of the slot's circuit would give it.
struct BlockGenerator::Slot {
    TxKind kind = TxKind::Noop;
    // A TypeCode. It selects the message hash, the balance arithmetic and the data layout in
    // applySlot.
    unsigned type = NOOP;
    json tx;  // the record, null for a no-op
    // Deposits, withdrawals and key updates never set accountB, so their second account update is
    // made on the no-op account.
    uint64_t accountA = kNoopAccount;
    uint64_t accountB = kNoopAccount;
    uint64_t tokenId = 0;     // TOKEN_ID
    uint64_t feeTokenId = 0;  // FEE_TOKEN_ID
    // Written as 8 bits of data. The values are 1 for a conditional transfer or full withdrawal, 2
    // for a zero withdrawal, 3 for a conditional key update, 7 for an other withdrawal, and 0
    // otherwise.
    mpz_class condType = 0;
    // A slot is signed only when it has a message and this flag is set.
    bool signatureRequired = false;
    // Transfer and deposit/withdrawal values.
    mpz_class amount = 0;       // exact
    mpz_class amountValue = 0;  // moved (the float value of a transfer)
    // The 24-bit float code of a transfer's amount; it stays zero for other types.
    uint64_t amountCode = 0;
    mpz_class fee = 0;
    mpz_class feeValue = 0;
    // The 16-bit float code of fee. feeValue is its decoded value, the amount the operator
    // actually receives.
    uint64_t feeCode = 0;
    mpz_class maxFee = 0;
    uint64_t validUntil = 0;
    FieldT toAddress = FieldT::zero();
    bool putAddressInDA = false;
    // A 160-bit value written into a withdrawal's data and its signed message.
    FieldT onchainDataHash = FieldT::zero();
    // Set for deposits and key updates, which write this address as account A's owner.
    std::optional<FieldT> newOwnerA;
    std::optional<JubjubPoint> newKey;
    mpz_class newSecret;
    // Read only for withdrawals. Transfers and key updates always bump the nonce, and deposits
    // never do.
    bool incrementsNonce = false;
    // Counted into num_conditional_transaction_after and into the header's count.
    bool conditional = false;
    // Defect to apply while the slot is filled.
    InvalidKind invalid = InvalidKind::None;
};

// The secrets come from strings built from the seed, so two generators with the same seed, user
// count and start build the same trees. The operator and no-op accounts get keys but no balances.
// Users get a balance of every token and join the senders.
BlockGenerator::BlockGenerator(uint64_t seed, unsigned users, Start start) : rng_(seed)
{
    // The operator and the no-op account exist with keys; neither is ever
    // the sender of a generated transaction. An owned start gives every
    // account the owner its first deposit would have named.
    const bool owned = start == Start::Owned;
    for (uint64_t id : {kNoopAccount, kOperatorAccount}) {
        const mpz_class secret = eddsaSecretFromSeed("account-" + std::to_string(seed) + "-" + std::to_string(id));
        AccountValues values;
        const JubjubPoint key = eddsaPublicKey(secret);
        values.publicKeyX = key.x;
        values.publicKeyY = key.y;
        if (owned) values.owner = fe(randomBits(160));
        accounts_.setAccount(id, values);
        secrets_[id] = secret;
    }
    for (unsigned i = 0; i < users; ++i) {
        const uint64_t id = newAccount(eddsaSecretFromSeed("user-" + std::to_string(seed) + "-" + std::to_string(i)));
        for (uint64_t token = 0; token < kTokens; ++token) {
            // (1000000 + random(1000000)) * 10^15 lies between 10^21 and 1999999 * 10^15.
            const mpz_class balance = mpz_class(1000000 + random(1000000)) * mpz_class("1000000000000000");
            balances_[id].setBalance(token, fe(balance));
        }
        AccountValues values = accounts_.account(id);
        // Set after all balances are written, so the account leaf commits to the filled tree.
        values.balancesRoot = balances_[id].root();
        if (owned) {
            values.owner = fe(randomBits(160));
            owned_[id] = values.owner;
        }
        accounts_.setAccount(id, values);
        senders_.push_back(id);
    }
}

// Takes the next free id. The leaf gets only the key: no owner and no balances root.
uint64_t BlockGenerator::newAccount(const mpz_class& secret)
{
    const uint64_t id = nextAccount_++;
    AccountValues values;
    const JubjubPoint key = eddsaPublicKey(secret);
    values.publicKeyX = key.x;
    values.publicKeyY = key.y;
    accounts_.setAccount(id, values);
    secrets_[id] = secret;
    return id;
}

// A bound of 0 returns 0 instead of dividing by zero; otherwise the draw is taken modulo bound.
uint64_t BlockGenerator::random(uint64_t bound) { return bound == 0 ? 0 : rng_() % bound; }

// Draws one 64-bit word per started 64 bits and masks the result, so 160 bits take three draws cut
// from 192 to 160. A zero result becomes 1, so a random address is never zero.
mpz_class BlockGenerator::randomBits(unsigned bits)
{
    mpz_class v = 0;
    for (unsigned i = 0; i < bits; i += 64) v = (v << 64) + mpz_class(std::to_string(rng_()));
    v &= (mpz_class(1) << bits) - 1;
    return v == 0 ? mpz_class(1) : v;
}

// Draws uniformly from senders, the accounts holding a key whose secret the generator keeps.
uint64_t BlockGenerator::pickSender()
{
    if (senders_.empty())
        throw std::logic_error("no account holds a key yet: a conditional key update gives one its first key");
    return senders_[random(senders_.size())];
}

// An owned account other than `other` when there is one, else `other` when
// it is owned; 0 when no account is owned.
uint64_t BlockGenerator::pickOwned(uint64_t other)
{
    std::vector<uint64_t> candidates;
    for (const auto& entry : owned_)
        if (entry.first != other) candidates.push_back(entry.first);
    // For example, with owned_ holding only account 5, both pickOwned(5) and pickOwned(6) return
    // 5. With owned_ empty, both return 0, which callers read as none.
    if (candidates.empty()) return owned_.count(other) ? other : 0;
    return candidates[random(candidates.size())];
}

// An empty account that the slot assigns to a new address; it has no key.
uint64_t BlockGenerator::freshReceiver(FieldT& toAddress)
{
    // The account leaf is left untouched here. owned_ and keyless_ record the account at once, but
    // its owner reaches the tree only through the slot's own account update.
    toAddress = fe(randomBits(160));
    const uint64_t id = nextAccount_++;
    owned_[id] = toAddress;
    keyless_.push_back(id);
    return id;
}

// The account's owner, or a new address for an account that has none.
FieldT BlockGenerator::ownerOrNew(uint64_t accountId)
{
    // A new address is only returned; callers that keep it store it in owned_ themselves.
    const FieldT owner = accounts_.account(accountId).owner;
    return owner.is_zero() ? fe(randomBits(160)) : owner;
}

std::vector<TxKind> BlockGenerator::randomKinds(unsigned n, const std::vector<TxKind>& mix)
{
    // Kinds are drawn with replacement, so a kind can repeat or be absent.
    const std::vector<TxKind> pool = mix.empty() ? allTxKinds() : mix;
    std::vector<TxKind> kinds;
    for (unsigned i = 0; i < n; ++i) kinds.push_back(pool[random(pool.size())]);
    return kinds;
}

// Reads the trees but writes none of them. It does change owned_, keyless_, senders_ and
// nextAccount_, so slot records must be built in block order.
void BlockGenerator::fillTransaction(Slot& slot, TxKind kind)
{
    slot.kind = kind;
    const uint64_t ts = timestamp_;
    // With ts = 500, a valid slot gets 501 to 100500 and an ExpiredValidUntil slot gets exactly
    // 500. Near the limit, the cap holds the value at 4294967295.
    slot.validUntil = slot.invalid == InvalidKind::ExpiredValidUntil ? ts : std::min<uint64_t>(ts + 1 + random(100000), kLimit32);
    // 2^32 + ts + 1 needs 33 bits. Withdrawals replace it again below and widen the data hash
    // instead.
    if (slot.invalid == InvalidKind::ValueTooWide) slot.validUntil = (uint64_t(1) << 32) + ts + 1;
    auto balanceOf = [&](uint64_t account, uint64_t token) { return to_integer(balances_[account].balance(token)); };
    // A token the account holds, when it holds any.
    auto heldToken = [&](uint64_t account) {
        // Scans every token cyclically from a random start. With start 2 and balances 0, 5, 0 it
        // checks tokens 2, 0 and 1 and returns 1. With no positive balance it returns the start.
        const uint64_t first = random(kTokens);
        for (uint64_t i = 0; i < kTokens; ++i)
            if (balanceOf(account, (first + i) % kTokens) > 0) return (first + i) % kTokens;
        return first;
    };
    // Amounts and fees stay within what the account holds, so that earlier
    // blocks (a full withdrawal, say) never leave a later one unpayable.
    auto upTo = [&](uint64_t bound, const mpz_class& available) {
        // Takes the smaller of a draw below bound and available, so a bound of 5000000 with 1200
        // available gives at most 1200.
        const mpz_class v(std::to_string(random(bound)));
        return v < available ? v : available;
    };
    // maxFee is fee plus 0 to 999. For FeeAboveMaxFee, a fee of 300 becomes 301 with maxFee 300,
    // so the fee exceeds the limit by one.
    auto setFee = [&](const mpz_class& fee) {
        slot.fee = fee;
        slot.maxFee = slot.fee + mpz_class(std::to_string(random(1000)));
        if (slot.invalid == InvalidKind::FeeAboveMaxFee) {
            slot.fee += 1;
            slot.maxFee = slot.fee - 1;
        }
        // The code is taken from the final fee, so the defect's raised fee is the one that gets
        // encoded.
        const auto code = floatCode(slot.fee, Float16Encoding);
        slot.feeCode = code.first;
        slot.feeValue = code.second;
    };
    // Fees stay below 5000000 and within available.
    auto pickFee = [&](const mpz_class& available) { setFee(upTo(5000000, available)); };

    switch (kind) {
    case TxKind::Noop:
        slot.type = NOOP;
        break;
    case TxKind::Deposit:
    case TxKind::DepositToAddress:
    case TxKind::DepositToNoopAccount:
    case TxKind::DepositToOperator: {
        slot.type = DEPOSIT;
        slot.conditional = true;
        // Only a plain Deposit reuses an owned account; the other deposit kinds go to fixed or new
        // accounts.
        const uint64_t owned = kind == TxKind::Deposit ? pickOwned(0) : 0;
        if (slot.invalid == InvalidKind::ZeroAccountId) {
            slot.accountA = 0;
            slot.toAddress = fe(randomBits(160));
        } else if (slot.invalid == InvalidKind::DepositToOtherOwner) {
            // owned_ has an entry here because generate adds one before the block. Adding one to
            // the owner gives an address that differs from it.
            slot.accountA = owned_.begin()->first;
            slot.toAddress = owned_.begin()->second + FieldT::one();
        } else if (slot.invalid == InvalidKind::DepositToAddressZero) {
            // A new id whose toAddress keeps its default of zero.
            slot.accountA = nextAccount_++;
        } else if (kind == TxKind::DepositToNoopAccount || kind == TxKind::DepositToOperator) {
            slot.accountA = kind == TxKind::DepositToNoopAccount ? kNoopAccount : kOperatorAccount;
            slot.toAddress = ownerOrNew(slot.accountA);
        } else if (owned != 0) {
            slot.accountA = owned;
            slot.toAddress = owned_.at(owned);
        } else {
            // A fresh, empty account: the tree changes only through updates.
            slot.accountA = freshReceiver(slot.toAddress);
        }
        slot.tokenId = random(kTokens);
        // Deposits are not float-encoded: the exact amount, below 10^12, is moved and written in
        // 96 bits.
        slot.amount = mpz_class(std::to_string(random(1000000000000ULL)));
        slot.amountValue = slot.amount;
        // The leaf's owner becomes toAddress; for an already owned account, that is the owner it
        // already holds.
        slot.newOwnerA = slot.toAddress;
        slot.tx = json{{"to_address", dec(slot.toAddress)}, {"account_id", slot.accountA},
                       {"token_id", slot.tokenId}, {"amount", dec(slot.amount)}};
        break;
    }
    case TxKind::Transfer:
    case TxKind::TransferToNewAccount:
    case TxKind::TransferToSelf:
    case TxKind::TransferConditional:
    case TxKind::TransferAddressInDA: {
        slot.type = TRANSFER;
        slot.accountA = pickSender();
        // TransferToNewAccount skips the owned accounts, so unless a defect takes over it always
        // sends to a fresh receiver.
        const uint64_t owned = kind == TxKind::TransferToNewAccount ? 0 : pickOwned(slot.accountA);
        if (slot.invalid == InvalidKind::TransferToOtherOwner) {
            slot.accountB = owned_.begin()->first;
            slot.toAddress = owned_.begin()->second + FieldT::one();
        } else if (slot.invalid == InvalidKind::TransferToAddressZero) {
            slot.accountB = nextAccount_++;
            slot.toAddress = FieldT::zero();
        } else if (kind == TxKind::TransferToSelf) {
            slot.accountB = slot.accountA;
            slot.toAddress = ownerOrNew(slot.accountA);
            // Recorded so that later slots find the account owned by this address.
            owned_[slot.accountA] = slot.toAddress;
        } else if (owned != 0) {
            slot.accountB = owned;
            slot.toAddress = owned_.at(owned);
        } else {
            slot.accountB = freshReceiver(slot.toAddress);
        }
        slot.tokenId = heldToken(slot.accountA);
        // An offset of 1 or 2 modulo 3 never lands on tokenId; for example, tokenId 2 gives fee
        // token 0 or 1.
        slot.feeTokenId = slot.invalid == InvalidKind::TransferAcrossTokens
                              ? (slot.tokenId + 1 + random(kTokens - 1)) % kTokens
                              : slot.tokenId;
        slot.condType = kind == TxKind::TransferConditional ? 1 : 0;
        slot.putAddressInDA = kind == TxKind::TransferAddressInDA;
        const FieldT balance = balances_[slot.accountA].balance(slot.tokenId);
        // 2 * balance + 12345 exceeds any balance, including a zero one.
        slot.amount = slot.invalid == InvalidKind::InsufficientBalance ? to_integer(balance) * 2 + 12345
                                                                        : upTo(100000000000ULL, to_integer(balance));
        if (slot.invalid == InvalidKind::TransferAcrossTokens && slot.amount == 0) slot.amount = 1;
        // amountValue, the value the 24-bit code stands for, is what the balances move. The fee
        // room below is what remains after it.
        const auto code = floatCode(slot.amount, Float24Encoding);
        slot.amountCode = code.first;
        slot.amountValue = code.second;
        mpz_class feeAvailable = balanceOf(slot.accountA, slot.feeTokenId);
        if (slot.feeTokenId == slot.tokenId) feeAvailable -= slot.amountValue;
        // A negative remainder, as an insufficient-balance slot leaves, gives room 0 and therefore
        // a zero fee.
        pickFee(feeAvailable < 0 ? mpz_class(0) : feeAvailable);
        slot.incrementsNonce = true;
        // A conditional transfer is not signed; every other transfer is.
        slot.conditional = slot.condType != 0;
        slot.signatureRequired = !slot.conditional;
        slot.tx = json{{"account_id", slot.accountA},       {"to_account_id", slot.accountB},
                       {"to_address", dec(slot.toAddress)}, {"token_id", slot.tokenId},
                       {"amount", dec(slot.amount)},        {"fee_token_id", slot.feeTokenId},
                       {"fee", dec(slot.fee)},              {"max_fee", dec(slot.maxFee)},
                       {"valid_until", slot.validUntil},    {"put_address_in_da", slot.putAddressInDA},
                       {"cond_type", slot.condType.get_ui()}};
        break;
    }
    case TxKind::Withdrawal:
    case TxKind::WithdrawalFull:
    case TxKind::WithdrawalZero:
    case TxKind::WithdrawalOther: {
        slot.type = WITHDRAWAL;
        slot.accountA = pickSender();
        slot.tokenId = heldToken(slot.accountA);
        // The fee comes out of the balance the amount left, so a full
        // withdrawal pays its fee in another token.
        slot.feeTokenId = kind == TxKind::WithdrawalFull ? (slot.tokenId + 1) % kTokens : random(kTokens);
        // Full gives 1, zero gives 2, other gives 7, and a plain withdrawal gives 0.
        slot.condType = kind == TxKind::WithdrawalFull ? 1 : kind == TxKind::WithdrawalZero ? 2
                        : kind == TxKind::WithdrawalOther                                     ? 7
                                                                                              : 0;
        const FieldT balance = balances_[slot.accountA].balance(slot.tokenId);
        // A full withdrawal takes the whole balance and a zero one takes nothing. The others take
        // a draw below 10^12, capped at the balance.
        slot.amount = kind == TxKind::WithdrawalFull   ? to_integer(balance)
                      : kind == TxKind::WithdrawalZero ? mpz_class(0)
                                                       : upTo(1000000000000ULL, to_integer(balance));
        // One below the full balance, while condType still marks the withdrawal as full.
        if (slot.invalid == InvalidKind::FullWithdrawalBelowBalance) slot.amount -= 1;
        if (slot.invalid == InvalidKind::ZeroWithdrawalWithAmount) slot.amount = 1;
        slot.amountValue = slot.amount;
        mpz_class feeAvailable = balanceOf(slot.accountA, slot.feeTokenId);
        if (slot.feeTokenId == slot.tokenId) feeAvailable -= slot.amount;
        pickFee(feeAvailable);
        slot.onchainDataHash = fe(randomBits(160));
        // validUntil goes back within 32 bits. The data hash instead takes 2^160 plus up to 64
        // bits, one bit wider than its 160-bit field.
        if (slot.invalid == InvalidKind::ValueTooWide) {
            slot.validUntil = ts + 10;
            slot.onchainDataHash = fe((mpz_class(1) << 160) + randomBits(64));
        }
        // Full and zero withdrawals leave the nonce, while a plain one and condType 7 bump it.
        // Only the plain one carries a signature.
        slot.incrementsNonce = slot.condType != 1 && slot.condType != 2;
        slot.conditional = true;
        slot.signatureRequired = slot.condType == 0;
        slot.tx = json{{"account_id", slot.accountA},
                       {"token_id", slot.tokenId},
                       {"amount", dec(slot.amount)},
                       {"fee_token_id", slot.feeTokenId},
                       {"fee", dec(slot.fee)},
                       {"onchain_data_hash", dec(slot.onchainDataHash)},
                       {"valid_until", slot.validUntil},
                       {"max_fee", dec(slot.maxFee)},
                       {"cond_type", slot.condType.get_ui()}};
        break;
    }
    case TxKind::PubkeyUpdate:
    case TxKind::PubkeyUpdateConditional: {
        slot.type = PUBKEY_UPDATE;
        // A conditional update gives an owned account without a key its
        // first one; from then on the account signs.
        if (kind == TxKind::PubkeyUpdateConditional && !keyless_.empty()) {
            // keyless_ is served oldest first. With no keyless account, the conditional kind falls
            // back to a sender that already has a key.
            slot.accountA = keyless_.front();
            keyless_.erase(keyless_.begin());
            senders_.push_back(slot.accountA);
        } else {
            slot.accountA = pickSender();
        }
        slot.toAddress = slot.invalid == InvalidKind::PubkeyUpdateAddressZero ? FieldT::zero()
                                                                               : ownerOrNew(slot.accountA);
        // A zero address is not recorded as an owner.
        if (!slot.toAddress.is_zero()) owned_[slot.accountA] = slot.toAddress;
        // The fee always leaves the account's token-0 balance; the leaf of
        // the named fee token is proven unchanged. So a fee is paid only
        // when that token is 0.
        slot.tokenId = slot.invalid == InvalidKind::PubkeyUpdateFeeToken ? 1 + random(kTokens - 1) : random(kTokens);
        // So the fee, receiver and operator balance updates all touch token 0, while tokenId names
        // the leaf that the first balance update leaves unchanged.
        slot.feeTokenId = 0;
        slot.condType = kind == TxKind::PubkeyUpdateConditional ? 3 : 0;
        // The defect charges at least 1 even though tokenId is not 0. Otherwise the fee is zero
        // whenever tokenId is not 0, since upTo with 0 available returns 0.
        if (slot.invalid == InvalidKind::PubkeyUpdateFeeToken)
            setFee(mpz_class(1) + upTo(5000000, balanceOf(slot.accountA, 0)));
        else
            pickFee(slot.tokenId == 0 ? balanceOf(slot.accountA, 0) : mpz_class(0));
        if (slot.invalid == InvalidKind::SmallOrderKey) {
            // The point of order 2: eight times it is the identity. No
            // secret signs for it, so the account signs no more (a
            // conditional update's account may have had no secret at all).
            slot.newKey = JubjubPoint{FieldT::zero(), -FieldT::one()};
            // The account leaves the senders, so no later slot tries to sign for it.
            senders_.erase(std::remove(senders_.begin(), senders_.end(), slot.accountA), senders_.end());
        } else {
            // The secret comes from a fresh draw, so each key update gets a new key.
            slot.newSecret = eddsaSecretFromSeed("rekey-" + std::to_string(rng_()));
            slot.newKey = eddsaPublicKey(slot.newSecret);
        }
        slot.newOwnerA = slot.toAddress;
        slot.incrementsNonce = true;
        slot.conditional = slot.condType != 0;
        slot.signatureRequired = !slot.conditional;
        // The record's fee_token_id carries tokenId, not feeTokenId.
        slot.tx = json{{"address", dec(slot.toAddress)},
                       {"account_id", slot.accountA},
                       {"public_key_x", dec(slot.newKey->x)},
                       {"public_key_y", dec(slot.newKey->y)},
                       {"fee_token_id", slot.tokenId},
                       {"fee", dec(slot.fee)},
                       {"max_fee", dec(slot.maxFee)},
                       {"valid_until", slot.validUntil},
                       {"cond_type", slot.condType.get_ui()}};
        break;
    }
    }
}

// The proof and root_before are taken before the write and root_after after it. Calls must
// therefore come in the order the circuit chains the roots, each update's root_before being the
// previous update's root_after.
json BlockGenerator::balanceUpdate(uint64_t accountId, uint64_t tokenId, const FieldT& after)
{
    BalancesTree& tree = balances_[accountId];
    json update{{"token_id", tokenId},
                {"proof", proofJson(tree.proof(tokenId))},
                {"root_before", dec(tree.root())},
                {"before", json{{"balance", dec(tree.balance(tokenId))}}},
                {"after", json{{"balance", dec(after)}}}};
    tree.setBalance(tokenId, after);
    update["root_after"] = dec(tree.root());
    return update;
}

// Works as balanceUpdate does, for the account leaf; account_before holds the whole leaf before
// the write.
json BlockGenerator::accountUpdate(uint64_t accountId, const AccountValues& after)
{
    const AccountValues before = accounts_.account(accountId);
    json update{{"account_id", accountId},
                {"proof", proofJson(accounts_.proof(accountId))},
                {"root_before", dec(accounts_.root())},
                {"account_before", json{{"address", dec(before.owner)},
                                        {"public_key_x", dec(before.publicKeyX)},
                                        {"public_key_y", dec(before.publicKeyY)},
                                        {"nonce", u64(before.nonce)},
                                        {"balance_root", dec(before.balancesRoot)}}}};
    accounts_.setAccount(accountId, after);
    update["root_after"] = dec(accounts_.root());
    return update;
}

// Applies the slot's seven updates in the order the circuit chains them and
// fills the element's witness, message and signature. Returns the slot's
// data-availability bits padded to the slot's data width.
std::vector<bool> BlockGenerator::applySlot(Slot& slot, json& element)
{
    // Snapshots from before any update. The data below writes A's and B's owners as they were
    // before the slot.
    const AccountValues accountA = accounts_.account(slot.accountA);
    const AccountValues accountB = accounts_.account(slot.accountB);
    const FieldT nonce = accountA.nonce;

    // The signed message, over the nonce before the slot.
    std::optional<FieldT> message;
    // Deposits and no-ops have no message and are never signed.
    if (slot.type == TRANSFER) {
        message = hashTransferMessage(fe(slot.accountA), slot.toAddress, fe(slot.tokenId), fe(slot.amount),
                                      fe(slot.feeTokenId), fe(slot.maxFee), fe(slot.validUntil), nonce);
    } else if (slot.type == WITHDRAWAL) {
        message = hashWithdrawalMessage(fe(slot.accountA), fe(slot.tokenId), fe(slot.amount), fe(slot.feeTokenId),
                                        fe(slot.maxFee), slot.onchainDataHash, fe(slot.validUntil), nonce);
    } else if (slot.type == PUBKEY_UPDATE) {
        message = hashPubkeyUpdateMessage(fe(slot.accountA), fe(slot.tokenId), fe(slot.maxFee), slot.newKey->x,
                                          slot.newKey->y, fe(slot.validUntil), nonce);
    }

    json witness;
    // Account A: its token balance, its fee-token balance, its leaf.
    FieldT balanceA = balances_[slot.accountA].balance(slot.tokenId);
    // The arithmetic is in the field, so a withdrawal or transfer larger than the balance wraps
    // around instead of going negative.
    if (slot.type == DEPOSIT) balanceA += fe(slot.amount);
    if (slot.type == WITHDRAWAL) balanceA -= fe(slot.amount);
    if (slot.type == TRANSFER) balanceA -= fe(slot.amountValue);
    witness["balance_update_from"] = balanceUpdate(slot.accountA, slot.tokenId, balanceA);

    // Read after the first update, so a fee in the same token comes out of the reduced balance.
    // For example, 1000 with amountValue 400 and feeValue 5 goes to 600, then 595.
    FieldT feeBalanceA = balances_[slot.accountA].balance(slot.feeTokenId);
    feeBalanceA -= fe(slot.feeValue);
    witness["balance_update_fee_from"] = balanceUpdate(slot.accountA, slot.feeTokenId, feeBalanceA);

    AccountValues afterA = accountA;
    if (slot.newOwnerA) afterA.owner = *slot.newOwnerA;
    if (slot.newKey) {
        afterA.publicKeyX = slot.newKey->x;
        afterA.publicKeyY = slot.newKey->y;
    }
    // Deposits and no-ops leave the nonce unchanged.
    if (slot.type == TRANSFER || slot.type == PUBKEY_UPDATE || (slot.type == WITHDRAWAL && slot.incrementsNonce))
        afterA.nonce += FieldT::one();
    // Taken after both balance updates, so the leaf commits to them.
    afterA.balancesRoot = balances_[slot.accountA].root();
    witness["account_update_from"] = accountUpdate(slot.accountA, afterA);

    // Account B: its balance at FEE_TOKEN_ID and its leaf.
    FieldT balanceB = balances_[slot.accountB].balance(slot.feeTokenId);
    // For TransferToSelf, B is A, so this reads the balance that A's updates just wrote.
    // Non-transfer slots write B's balance back unchanged.
    if (slot.type == TRANSFER) balanceB += fe(slot.amountValue);
    witness["balance_update_to"] = balanceUpdate(slot.accountB, slot.feeTokenId, balanceB);
    AccountValues afterB = accounts_.account(slot.accountB);
    if (slot.type == TRANSFER) afterB.owner = slot.toAddress;
    afterB.balancesRoot = balances_[slot.accountB].root();
    witness["account_update_to"] = accountUpdate(slot.accountB, afterB);

    // The operator: its balance at FEE_TOKEN_ID and its leaf.
    const FieldT balanceO = balances_[kOperatorAccount].balance(slot.feeTokenId) + fe(slot.feeValue);
    // The operator collects feeValue in the fee token; a zero fee still records an update.
    witness["balance_update_operator"] = balanceUpdate(kOperatorAccount, slot.feeTokenId, balanceO);
    AccountValues afterO = accounts_.account(kOperatorAccount);
    afterO.balancesRoot = balances_[kOperatorAccount].root();
    witness["account_update_operator"] = accountUpdate(kOperatorAccount, afterO);

    witness["signature_from"] = nullptr;
    if (message && slot.signatureRequired) {
        // Signed with the secret held before the slot; the secret is replaced only after this.
        EddsaSignature sig = eddsaSign(secrets_.at(slot.accountA), *message);
        if (slot.invalid == InvalidKind::BadSignature) sig.s += FieldT::one();
        witness["signature_from"] = signatureJson(sig);
    }
    // After SmallOrderKey no secret is kept for the account. Otherwise, a key update's secret
    // takes over for later slots.
    if (slot.invalid == InvalidKind::SmallOrderKey)
        secrets_.erase(slot.accountA);
    else if (slot.newKey)
        secrets_[slot.accountA] = slot.newSecret;

    element["witness"] = witness;
    static const char* const kTypeNames[] = {"Noop", "Deposit", "Withdraw", "Transfer", "PubkeyUpdate"};
    element["tx_type"] = kTypeNames[slot.type];
    // No-op elements carry no tx record.
    if (slot.type != NOOP) element["tx"] = slot.tx;

    // Data-availability bits of the slot's type.
    BitWriter da;
    switch (slot.type) {
    case DEPOSIT:
        da.put(slot.toAddress, 160);
        da.put(fe(slot.accountA), 32);
        da.put(fe(slot.tokenId), 16);
        da.put(slot.amount, 96);
        break;
    case WITHDRAWAL:
        da.put(slot.condType, 8);
        da.put(accountA.owner, 160);
        da.put(fe(slot.accountA), 32);
        da.put(fe(slot.tokenId), 16);
        da.put(slot.amount, 96);
        da.put(fe(slot.feeTokenId), 16);
        da.put(mpz_class(std::to_string(slot.feeCode)), 16);
        da.put(nonce, 32);
        da.put(slot.onchainDataHash, 160);
        break;
    case TRANSFER: {
        da.put(slot.condType, 8);
        da.put(fe(slot.accountA), 32);
        da.put(fe(slot.accountB), 32);
        da.put(fe(slot.tokenId), 16);
        da.put(mpz_class(std::to_string(slot.amountCode)), 24);
        da.put(fe(slot.feeTokenId), 16);
        da.put(mpz_class(std::to_string(slot.feeCode)), 16);
        da.put(nonce, 32);
        // The receiver's address is written when B had no owner before the slot, or when the
        // transfer is conditional or asks for it. The sender's owner is written only in those last
        // two cases. Omitted fields are zeros, so the layout keeps its 496 bits.
        const bool includeTo = accountB.owner.is_zero() || slot.conditional || slot.putAddressInDA;
        const bool includeOwner = slot.conditional || slot.putAddressInDA;
        da.put(includeTo ? slot.toAddress : FieldT::zero(), 160);
        da.put(includeOwner ? accountA.owner : FieldT::zero(), 160);
        break;
    }
    case PUBKEY_UPDATE:
        da.put(slot.condType, 8);
        da.put(slot.toAddress, 160);
        da.put(fe(slot.accountA), 32);
        da.put(fe(slot.tokenId), 16);
        da.put(mpz_class(std::to_string(slot.feeCode)), 16);
        // The sign of x, then a zero bit, then y in 254 bits, for 520 bits in all.
        da.put(mpz_class(isLargerRoot(slot.newKey->x) ? 1 : 0), 1);
        da.put(mpz_class(0), 1);
        da.put(slot.newKey->y, 254);
        da.put(nonce, 32);
        break;
    default:
        break;
    }
    // A no-op slot yields 536 zero bits; the others are padded with zeros to that width.
    da.bits.resize(kSlotDataBits, false);
    return da.bits;
}

// Works in four stages: place the defect, set up the state an earlier block would have left, fill
// and apply every slot in order, then build the witness, the public data and its hash. The
// generator's state moves forward with the block, defect included.
GeneratedBlock BlockGenerator::generate(const std::vector<TxKind>& requested, InvalidKind invalid)
{
    if (requested.empty()) throw std::invalid_argument("a block holds at least one transaction");
    std::vector<TxKind> kinds = requested;

    // The slot that carries the defect, and a kind that can carry it.
    auto fits = [&](TxKind kind) {
        // BadSignature needs a slot that signs, so it leaves out conditional transfers, full, zero
        // and other withdrawals, and conditional key updates. Defects not listed, such as
        // WrongSibling, fit any kind.
        switch (invalid) {
        case InvalidKind::BadSignature:
            return kind == TxKind::Transfer || kind == TxKind::TransferToNewAccount || kind == TxKind::TransferToSelf ||
                   kind == TxKind::TransferAddressInDA || kind == TxKind::Withdrawal || kind == TxKind::PubkeyUpdate;
        case InvalidKind::InsufficientBalance:
        case InvalidKind::TransferToOtherOwner:
        case InvalidKind::TransferToAddressZero:
        case InvalidKind::TransferAcrossTokens:
            return isTransferKind(kind);
        case InvalidKind::FeeAboveMaxFee:
        case InvalidKind::ExpiredValidUntil:
            return kind != TxKind::Noop && !isDepositKind(kind);
        case InvalidKind::ZeroAccountId:
        case InvalidKind::DepositToOtherOwner:
        case InvalidKind::DepositToAddressZero:
            return isDepositKind(kind);
        case InvalidKind::ValueTooWide:
            return kind == TxKind::Withdrawal || kind == TxKind::WithdrawalOther;
        case InvalidKind::FullWithdrawalBelowBalance:
            return kind == TxKind::WithdrawalFull;
        case InvalidKind::ZeroWithdrawalWithAmount:
            return kind == TxKind::WithdrawalZero;
        case InvalidKind::PubkeyUpdateAddressZero:
        case InvalidKind::PubkeyUpdateFeeToken:
        case InvalidKind::SmallOrderKey:
            return isPubkeyUpdateKind(kind);
        case InvalidKind::NonceAtLimit:
            return kind == TxKind::Noop;
        default:
            return true;
        }
    };
    // The first fitting slot takes the defect; if none fits, slot 0's kind is overwritten. For
    // example, kinds {Noop, Deposit} with InsufficientBalance become {Transfer, Deposit} with
    // target 0.
    size_t target = 0;
    if (invalid != InvalidKind::None) {
        while (target < kinds.size() && !fits(kinds[target])) ++target;
        if (target == kinds.size()) {
            target = 0;
            switch (invalid) {
            case InvalidKind::ZeroAccountId:
            case InvalidKind::DepositToOtherOwner:
                kinds[0] = TxKind::Deposit;
                break;
            case InvalidKind::DepositToAddressZero:
                kinds[0] = TxKind::DepositToAddress;
                break;
            case InvalidKind::ValueTooWide:
                kinds[0] = TxKind::Withdrawal;
                break;
            case InvalidKind::FullWithdrawalBelowBalance:
                kinds[0] = TxKind::WithdrawalFull;
                break;
            case InvalidKind::ZeroWithdrawalWithAmount:
                kinds[0] = TxKind::WithdrawalZero;
                break;
            case InvalidKind::PubkeyUpdateAddressZero:
            case InvalidKind::PubkeyUpdateFeeToken:
            case InvalidKind::SmallOrderKey:
                kinds[0] = TxKind::PubkeyUpdate;
                break;
            case InvalidKind::NonceAtLimit:
                kinds[0] = TxKind::Noop;
                break;
            // Covers the signature, balance, transfer, fee and validUntil defects, all of which a
            // plain transfer can carry.
            default:
                kinds[0] = TxKind::Transfer;
                break;
            }
        }
    }
    if ((invalid == InvalidKind::DepositToOtherOwner || invalid == InvalidKind::TransferToOtherOwner) &&
        owned_.empty()) {
        // The defect needs an account some address owns; it joins the tree
        // before the block starts, as an earlier block would have left it.
        const uint64_t id = nextAccount_++;
        AccountValues values = accounts_.account(id);
        values.owner = fe(randomBits(160));
        accounts_.setAccount(id, values);
        owned_[id] = values.owner;
    }
    // Counters at their limit, as earlier blocks would have left them.
    auto nonceAtLimit = [&](uint64_t id) {
        // Writes the nonce 2^32 - 1 into the tree before rootBefore is read, so the block starts
        // from it.
        AccountValues values = accounts_.account(id);
        values.nonce = fe(kLimit32);
        accounts_.setAccount(id, values);
    };
    if (invalid == InvalidKind::NonceAtLimit) nonceAtLimit(kNoopAccount);
    if (invalid == InvalidKind::OperatorNonceAtLimit) nonceAtLimit(kOperatorAccount);

    // The timestamp rises by 1 to 100 per block.
    timestamp_ += 1 + uint32_t(random(100));
    const uint32_t nextTimestamp = timestamp_;
    // Only this block uses the limit; nextTimestamp restores the running value at the end.
    if (invalid == InvalidKind::TimestampAtLimit) timestamp_ = kLimit32;
    const FieldT rootBefore = accounts_.root();

    json elements = json::array();
    unsigned conditionalCount = 0;
    std::vector<std::vector<bool>> slotData;
    // Slots are built and applied one by one, so each sees the trees and lists the earlier slots
    // left.
    for (size_t i = 0; i < kinds.size(); ++i) {
        Slot slot;
        if (i == target) slot.invalid = invalid;
        fillTransaction(slot, kinds[i]);
        json element;
        const std::vector<bool> da = applySlot(slot, element);
        if (slot.conditional) ++conditionalCount;
        // The running count of conditional slots up to and including this one.
        element["witness"]["num_conditional_transaction_after"] = conditionalCount;
        std::vector<bool> bits;
        bits.reserve(8 + kSlotDataBits);
        // 8 type bits, most significant first, ahead of the 536 data bits.
        for (unsigned b = 8; b-- > 0;) bits.push_back(((slot.type >> b) & 1) != 0);
        bits.insert(bits.end(), da.begin(), da.end());
        slotData.push_back(bits);
        elements.push_back(element);
    }

    // One operator nonce bump per block, after all slots, as the last update in the chain of
    // roots.
    AccountValues operatorAfter = accounts_.account(kOperatorAccount);
    operatorAfter.nonce += FieldT::one();
    json operatorUpdate = accountUpdate(kOperatorAccount, operatorAfter);

    GeneratedBlock block;
    block.witness = json{{"merkle_root_before", dec(rootBefore)},
                         {"merkle_root_after", dec(accounts_.root())},
                         {"timestamp", timestamp_},
                         {"operator_account_id", kOperatorAccount},
                         {"account_update_operator", operatorUpdate},
                         {"tx_witness", elements}};

    // Defects of the records themselves.
    json& targetWitness = block.witness["tx_witness"][target]["witness"];
    // With no defect, target is 0 and neither edit below applies.
    if (invalid == InvalidKind::WrongSibling) {
        json& proof = targetWitness["account_update_to"]["proof"];
        // Siblings come three per level, leaf level first, so entry 7 is the middle sibling of the
        // third level. Adding one breaks that path.
        proof[7] = dec(field_from_decimal(proof[7].get<std::string>()) + FieldT::one());
    }
    // Removes entry 47, leaving the path one sibling short; the path must hold at least 48
    // entries.
    if (invalid == InvalidKind::WrongProofLength) targetWitness["account_update_from"]["proof"].erase(47);

    // Public data: header, then every slot's first 29 bytes, then the rest.
    BitWriter header;
    // Five fields of 256, 256, 32, 32 and 32 bits, for 608 bits or 76 bytes.
    header.put(rootBefore, 256);
    header.put(accounts_.root(), 256);
    header.put(mpz_class(std::to_string(timestamp_)), 32);
    header.put(mpz_class(conditionalCount), 32);
    header.put(mpz_class(std::to_string(kOperatorAccount)), 32);
    std::vector<bool> bits = header.bits;
    // Each slot's 544 bits are split at bit 232: all 29-byte heads come first, then all 39-byte
    // tails. Two slots give 76 + 58 + 78 = 212 bytes.
    for (const auto& slot : slotData) bits.insert(bits.end(), slot.begin(), slot.begin() + 232);
    for (const auto& slot : slotData) bits.insert(bits.end(), slot.begin() + 232, slot.end());
    block.publicData = toBytes(bits);

    // Two lowercase hex digits per byte, high nibble first.
    static const char* const kHex = "0123456789abcdef";
    for (uint8_t byte : block.publicData) {
        block.publicDataHex.push_back(kHex[byte >> 4]);
        block.publicDataHex.push_back(kHex[byte & 15]);
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(block.publicData.data(), block.publicData.size(), digest);
    mpz_class input;
    // Imports the 32 digest bytes as one integer, first byte most significant. Dropping the low 3
    // bits leaves 253 bits, which fits below a 254-bit field modulus.
    mpz_import(input.get_mpz_t(), SHA256_DIGEST_LENGTH, 1, 1, 0, 0, digest);
    block.publicInput = dec(mpz_class(input >> 3));
    // Restores the running timestamp, which TimestampAtLimit overrode for this block only.
    timestamp_ = nextTimestamp;
    return block;
}

}  // namespace oxel::plain
