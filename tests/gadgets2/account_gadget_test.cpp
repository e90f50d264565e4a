// Account and balance updates: a tree built out of circuit, updated in the
// circuit, and the ways a witness record can be wrong.

#include "board_fixture.hpp"
#include "circuit/gadgets/account_gadget.hpp"
#include "circuit/plain/merkle_tree.hpp"
#include "circuit/plain/poseidon_hashes.hpp"
#include "circuit/plain/state_updates.hpp"

namespace gadgets2_test {
namespace {

using ethsnarks::VariableArrayT;
using ethsnarks::VariableT;
using oxel::plain::AccountValues;

// Gives kAccount two balances (500 of kToken, 7 of token 3) and fills account 2 as well. Proofs
// and roots therefore come from a tree with more than one occupied leaf.
class AccountUpdateTest : public BoardTest {
protected:
    void SetUp() override {
        AccountValues bob;
        bob.owner = FieldT(0xb0b);
        bob.publicKeyX = FieldT(11);
        bob.publicKeyY = FieldT(12);
        bob.nonce = FieldT(1);
        state.setAccount(kAccount, bob);
        state.setBalance(kAccount, kToken, FieldT(500));
        state.setBalance(kAccount, 3, FieldT(7));
        state.setAccount(2, AccountValues{FieldT(2), FieldT::zero(), FieldT::zero(), FieldT::zero()});
    }

    // Allocates count fresh variables and writes bit i of value into variable i. Widths 32 and 16
    // are the only ones the gadgets accept at construction.
    VariableArrayT bitsOf(uint64_t value, size_t count) {
        VariableArrayT bits;
        bits.allocate(pb, count, "bits");
        bits.fill_with_bits_of_ulong(pb, value);
        return bits;
    }

    // One fresh variable per account field, in the aggregate order owner, publicKeyX, publicKeyY,
    // nonce, balancesRoot.
    oxel::AccountState accountVariables(const AccountValues& v) {
        return {variable(v.owner), variable(v.publicKeyX), variable(v.publicKeyY), variable(v.nonce),
                variable(v.balancesRoot)};
    }

    // The record for changing account kAccount to `after`, from the plain state.
    oxel::AccountUpdate accountRecord(const AccountValues& after) {
        oxel::AccountUpdate update;
        update.account_id = FieldT(kAccount);
        // The proof and rootBefore come from the current plain state.
        update.proof.data = state.accounts().proof(kAccount);
        update.rootBefore = state.root();
        // Changes a copy of the tree, so state keeps the old account and later calls in the same
        // test still start from it.
        oxel::plain::AccountsTree changed = state.accounts();
        changed.setAccount(kAccount, after);
        update.rootAfter = changed.root();
        return update;
    }

    // 0x12345 fits the 32 address bits passed to the account gadget, and 0x2b fits the 16 token
    // bits passed to the balance gadget.
    static constexpr uint64_t kAccount = 0x12345;
    static constexpr uint64_t kToken = 0x2b;
    oxel::plain::RollupState state;
};

TEST_F(AccountUpdateTest, AccountUpdateInTheCircuitMatchesThePlainTree) {
    const AccountValues before = state.account(kAccount);
    AccountValues after = before;
    after.nonce = FieldT(2);
    after.publicKeyX = FieldT(99);

    const VariableT root = variable(state.root());
    const VariableArrayT address = bitsOf(kAccount, 32);
    const oxel::AccountState beforeVars = accountVariables(before);
    const oxel::AccountState afterVars = accountVariables(after);
    // Takes the root and address as inputs and the before and after account variables as separate
    // leaves. result() is the root after the change.
    oxel::UpdateAccountGadget update(pb, root, address, beforeVars, afterVars, "update");
    update.generate_r1cs_constraints();
    const oxel::AccountUpdate record = accountRecord(after);
    update.generate_r1cs_witness(record);

    EXPECT_EQ(pb.val(update.result()), record.rootAfter);
    EXPECT_TRUE(pb.is_satisfied());

    const size_t leafConstraints = oxel::HashAccountLeaf::get_master()->board().num_constraints();
    const size_t nodeConstraints = oxel::HashMerkleTree::get_master()->board().num_constraints();
    // Two leaf hashes (before and after) and two 16-level paths, each level costing 8 constraints
    // plus one node hash, then one more constraint. The 32 address bits give 2 bits per level. The
    // accepted proof length of 48 gives 3 siblings per level.
    EXPECT_EQ(pb.num_constraints(), 2 * leafConstraints + 2 * 16 * (8 + nodeConstraints) + 1);
}

// The same variables serve as before and after. Both leaves hash alike, so the path ends at the
// starting root.
TEST_F(AccountUpdateTest, UnchangedAccountKeepsTheRoot) {
    const AccountValues before = state.account(kAccount);
    const VariableT root = variable(state.root());
    const oxel::AccountState vars = accountVariables(before);
    oxel::UpdateAccountGadget update(pb, root, bitsOf(kAccount, 32), vars, vars, "update");
    update.generate_r1cs_constraints();
    update.generate_r1cs_witness(accountRecord(before));
    EXPECT_EQ(pb.val(update.result()), state.root());
    EXPECT_TRUE(pb.is_satisfied());
}

TEST_F(AccountUpdateTest, WrongSiblingLeavesTheRootConstraintUnmet) {
    const AccountValues before = state.account(kAccount);
    const VariableT root = variable(state.root());
    oxel::UpdateAccountGadget update(pb, root, bitsOf(kAccount, 32), accountVariables(before),
                                     accountVariables(before), "update");
    update.generate_r1cs_constraints();
    oxel::AccountUpdate record = accountRecord(before);
    // One sibling is bumped. The before path then no longer reaches the board root, and the after
    // path yields a root other than the record's.
    record.proof.data[7] += FieldT::one();
    testing::internal::CaptureStdout();
    EXPECT_THROW(update.generate_r1cs_witness(record), std::runtime_error);  // the root after differs
    const std::string dump = testing::internal::GetCapturedStdout();
    // The dump opens the captured output and names both states field by field.
    EXPECT_EQ(dump.rfind("rootBefore: \n- owner: ", 0), 0u) << dump;
    EXPECT_NE(dump.find("rootAfter: \n- owner: "), std::string::npos);
    EXPECT_NE(dump.find("- balancesRoot: "), std::string::npos);
    // The authenticator's root constraint is the only one that fails.
    const size_t leafConstraints = oxel::HashAccountLeaf::get_master()->board().num_constraints();
    const size_t nodeConstraints = oxel::HashMerkleTree::get_master()->board().num_constraints();
    // The only failing index comes right after the two leaf hashes and the 16 levels of the first
    // path. The total at 176 leaves room for one constraint there before the second path. The
    // witness is still written even though the call threw.
    EXPECT_EQ(unsatisfied(), std::vector<size_t>{2 * leafConstraints + 16 * (8 + nodeConstraints)});
}

// A record whose root after is wrong prints both account states as decimal
// numbers (a field element's stream form is raw bytes), and the error names
// the roots as decimals too.
TEST_F(AccountUpdateTest, WrongRootAfterPrintsTheAccountsAsDecimals) {
    const AccountValues before = state.account(kAccount);
    AccountValues after = before;
    after.nonce = FieldT(2);
    const VariableT root = variable(state.root());
    oxel::UpdateAccountGadget update(pb, root, bitsOf(kAccount, 32), accountVariables(before),
                                     accountVariables(after), "update");
    update.generate_r1cs_constraints();
    oxel::AccountUpdate record = accountRecord(after);
    const FieldT rightRoot = record.rootAfter;
    record.rootAfter += FieldT::one();
    testing::internal::CaptureStdout();
    std::string error;
    try {
        update.generate_r1cs_witness(record);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string balancesRoot = before.balancesRoot.as_bigint().to_decimal();
    // 0xb0b prints as 2827. Only the nonce differs between the two states (1 before, 2 after). The
    // balances root is computed, so it is formatted from the plain state.
    const std::string dump = "rootBefore: \n- owner: 2827\n- publicKeyX: 11\n- publicKeyY: 12\n- nonce: 1\n"
                             "- balancesRoot: " + balancesRoot + "\nrootAfter: \n- owner: 2827\n- publicKeyX: 11\n"
                             "- publicKeyY: 12\n- nonce: 2\n- balancesRoot: " + balancesRoot + "\n";
    EXPECT_EQ(out.substr(0, dump.size()), dump);  // the report's log line may follow
    // The message puts the root the circuit computes first, then the record's root.
    EXPECT_NE(error.find(rightRoot.as_bigint().to_decimal() + " vs. " + record.rootAfter.as_bigint().to_decimal()),
              std::string::npos)
        << error;
}

TEST_F(AccountUpdateTest, RecordRootBeforeMustMatchTheBoardAndPrintsNothing) {
    const AccountValues before = state.account(kAccount);
    const VariableT root = variable(state.root());
    oxel::UpdateAccountGadget update(pb, root, bitsOf(kAccount, 32), accountVariables(before),
                                     accountVariables(before), "update");
    update.generate_r1cs_constraints();
    oxel::AccountUpdate record = accountRecord(before);
    // The record's rootBefore no longer matches the board root.
    record.rootBefore += FieldT::one();
    testing::internal::CaptureStdout();
    EXPECT_THROW(update.generate_r1cs_witness(record), std::runtime_error);
    const std::string out = testing::internal::GetCapturedStdout();
    // The mismatch is reported before the account dump is printed.
    EXPECT_EQ(out.find("rootBefore: \n"), std::string::npos) << out;
}

TEST_F(AccountUpdateTest, ProofOfTheWrongLengthIsRefusedBeforeAnyWrite) {
    const AccountValues before = state.account(kAccount);
    const VariableT root = variable(state.root());
    oxel::UpdateAccountGadget update(pb, root, bitsOf(kAccount, 32), accountVariables(before),
                                     accountVariables(before), "update");
    update.generate_r1cs_constraints();
    // The expected length is 48, 16 levels × 3 siblings. Both an empty proof and lengths one short
    // or one long are refused.
    for (size_t length : {0u, 47u, 49u}) {
        oxel::AccountUpdate record = accountRecord(before);
        record.proof.data.resize(length, FieldT(5));
        EXPECT_THROW(update.generate_r1cs_witness(record), std::runtime_error) << length;
        // The same gadget is reused across lengths. Every sibling variable staying zero shows that
        // no refused call wrote a sibling.
        for (const auto& sibling : update.proof) EXPECT_TRUE(pb.val(sibling).is_zero()) << length;
    }
}

TEST_F(AccountUpdateTest, AddressBitsAreChecked) {
    const oxel::AccountState vars = accountVariables(AccountValues{});
    const VariableT root = variable(FieldT::zero());
    // 31 bits is one short of the account width. The check runs in the constructor, before any
    // constraints exist.
    EXPECT_THROW(oxel::UpdateAccountGadget(pb, root, bitsOf(0, 31), vars, vars, "u"), std::logic_error);
    const oxel::BalanceState balance{variable(FieldT::zero())};
    // 15 bits is one short of the 16-bit token width of the balance tree.
    EXPECT_THROW(oxel::UpdateBalanceGadget(pb, root, bitsOf(0, 15), balance, balance, "u"), std::logic_error);
}

class BalanceUpdateTest : public AccountUpdateTest {
protected:
    // The balance-tree counterpart of accountRecord, scoped to kAccount's balances and kToken. It
    // also fills the before and after leaf values, which the balance gadget prints on failure.
    oxel::BalanceUpdate balanceRecord(const FieldT& after) {
        const oxel::plain::BalancesTree& tree = state.balances(kAccount);
        oxel::BalanceUpdate update;
        update.token_id = FieldT(kToken);
        update.proof.data = tree.proof(kToken);
        update.rootBefore = tree.root();
        oxel::plain::BalancesTree changed = tree;
        changed.setBalance(kToken, after);
        update.rootAfter = changed.root();
        update.before.balance = tree.balance(kToken);
        update.after.balance = after;
        return update;
    }
};

TEST_F(BalanceUpdateTest, BalanceUpdateInTheCircuitMatchesThePlainTree) {
    const VariableT root = variable(state.balances(kAccount).root());
    const oxel::BalanceState before{variable(FieldT(500))};
    const oxel::BalanceState after{variable(FieldT(123))};
    oxel::UpdateBalanceGadget update(pb, root, bitsOf(kToken, 16), before, after, "update");
    update.generate_r1cs_constraints();
    const oxel::BalanceUpdate record = balanceRecord(FieldT(123));
    update.generate_r1cs_witness(record);
    EXPECT_EQ(pb.val(update.result()), record.rootAfter);
    EXPECT_TRUE(pb.is_satisfied());

    const size_t leafConstraints = oxel::HashBalanceLeaf::get_master()->board().num_constraints();
    const size_t nodeConstraints = oxel::HashMerkleTree::get_master()->board().num_constraints();
    // 16 token bits over 8 levels at 2 bits each. The rest is built the same way as the account
    // count.
    EXPECT_EQ(pb.num_constraints(), 2 * leafConstraints + 2 * 8 * (8 + nodeConstraints) + 1);
}

TEST_F(BalanceUpdateTest, WrongRecordRootBeforeIsNotCheckedButTheBoardRootIs) {
    const VariableT root = variable(state.balances(kAccount).root());
    const oxel::BalanceState before{variable(FieldT(500))};
    oxel::UpdateBalanceGadget update(pb, root, bitsOf(kToken, 16), before, before, "update");
    update.generate_r1cs_constraints();
    oxel::BalanceUpdate record = balanceRecord(FieldT(500));
    // The record's rootBefore is wrong, yet the call neither throws nor breaks a constraint. The
    // balance gadget does not compare it with the board.
    record.rootBefore += FieldT::one();
    update.generate_r1cs_witness(record);
    EXPECT_TRUE(pb.is_satisfied());

    // Changing the board root makes exactly one constraint fail. The second witness call does not
    // throw, because the computed root after still matches the record: the board root is enforced
    // only by that constraint.
    pb.val(root) += FieldT::one();
    update.generate_r1cs_witness(record);
    EXPECT_EQ(unsatisfied().size(), 1u);
}

TEST_F(BalanceUpdateTest, WrongRootAfterDumpsBothBalances) {
    const VariableT root = variable(state.balances(kAccount).root());
    oxel::UpdateBalanceGadget update(pb, root, bitsOf(kToken, 16), {variable(FieldT(500))},
                                     {variable(FieldT(123))}, "update");
    update.generate_r1cs_constraints();
    // The record is built for 124 while the circuit's after value is 123, so the root after
    // differs.
    oxel::BalanceUpdate record = balanceRecord(FieldT(124));
    testing::internal::CaptureStdout();
    EXPECT_THROW(update.generate_r1cs_witness(record), std::runtime_error);
    // The dump comes first; the report's log line may follow on the same stream.
    const std::string out = testing::internal::GetCapturedStdout();
    // Prints 123, the board's after value, not the record's 124.
    EXPECT_EQ(out.rfind("Before:\n500\nAfter:\n123\n", 0), 0u) << out;
}

// Constraints are never generated here: the length check does not depend on them.
TEST_F(BalanceUpdateTest, ProofOfTheWrongLengthIsRefused) {
    const VariableT root = variable(state.balances(kAccount).root());
    const oxel::BalanceState before{variable(FieldT(500))};
    oxel::UpdateBalanceGadget update(pb, root, bitsOf(kToken, 16), before, before, "update");
    // The expected length is 24, 8 levels × 3 siblings.
    for (size_t length : {23u, 25u}) {
        oxel::BalanceUpdate record = balanceRecord(FieldT(500));
        record.proof.data.resize(length, FieldT(5));
        EXPECT_THROW(update.generate_r1cs_witness(record), std::runtime_error) << length;
        for (const auto& sibling : update.proof) EXPECT_TRUE(pb.val(sibling).is_zero()) << length;
    }
}

TEST_F(BoardTest, LeafGadgetsAllocateTheirVariables) {
    const size_t start = pb.num_variables();
    oxel::AccountGadget account(pb, "account");
    EXPECT_EQ(pb.num_variables() - start, 5u);
    const std::vector<VariableT> order{account.owner, account.publicKey.x, account.publicKey.y, account.nonce,
                                       account.balancesRoot};
    // The variables are allocated back to back, starting at the board's next index, in the order
    // of the list above.
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i].index, start + 1 + i);
    // The leaf's fields are written in that same order, so 1..5 land on owner through
    // balancesRoot.
    account.generate_r1cs_witness(oxel::AccountLeaf{FieldT(1), FieldT(2), FieldT(3), FieldT(4), FieldT(5)});
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(pb.val(order[i]), FieldT(long(i + 1)));

    oxel::BalanceGadget balance(pb, "balance");
    EXPECT_EQ(pb.num_variables() - start, 6u);
    balance.generate_r1cs_witness(oxel::BalanceLeaf{FieldT(77)});
    EXPECT_EQ(pb.val(balance.balance), FieldT(77));

    oxel::DynamicBalanceGadget dynamic(pb, balance, "dynamic");
    // The dynamic gadget allocates nothing and reads the BalanceGadget's own variable. None of the
    // three leaf gadgets adds a constraint.
    EXPECT_EQ(pb.num_variables() - start, 6u);
    EXPECT_EQ(dynamic.balance().index, balance.balance.index);
    EXPECT_EQ(pb.num_constraints(), 0u);
}

}  // namespace
}  // namespace gadgets2_test

namespace gadgets2_test {
namespace {

// A balance change followed by the account update that carries its new
// balances root, chained in the circuit as a block slot chains them.
TEST_F(BoardTest, ChainedBalanceAndAccountUpdatesFromPlainRecords) {
    oxel::plain::RollupState state;
    AccountValues carol;
    carol.owner = FieldT(0xca401);
    carol.nonce = FieldT(4);
    state.setAccount(77, carol);
    state.setBalance(77, 9, FieldT(1000));
    const AccountValues before = state.account(77);

    // Each apply call changes the plain state and returns the record for that step. The balance
    // change is applied first.
    const oxel::BalanceUpdate balanceRecord = oxel::plain::applyBalanceUpdate(state, 77, 9, FieldT(900));
    AccountValues after = before;
    after.nonce = FieldT(5);
    const oxel::AccountUpdate accountRecord = oxel::plain::applyAccountUpdate(state, 77, after);
    // The account's before leaf holds the balances root from before the balance change. That lets
    // account.balancesRoot be both the account's before field and the balance update's starting
    // root.
    EXPECT_EQ(accountRecord.before.balance_root, balanceRecord.rootBefore);

    VariableArrayT tokenBits, accountBits;
    tokenBits.allocate(pb, 16, "token");
    tokenBits.fill_with_bits_of_ulong(pb, 9);
    accountBits.allocate(pb, 32, "account");
    accountBits.fill_with_bits_of_ulong(pb, 77);
    oxel::AccountGadget account(pb, "account");
    oxel::BalanceGadget balance(pb, "balance");
    const VariableT newBalance = variable(FieldT(900));
    const VariableT newNonce = variable(FieldT(5));
    const VariableT accountsRoot = variable(accountRecord.rootBefore);

    // The balance path starts from the account leaf's balancesRoot, and its result() is the
    // account update's after balancesRoot. The two updates are chained through that variable.
    oxel::UpdateBalanceGadget balanceUpdate(pb, account.balancesRoot, tokenBits, {balance.balance}, {newBalance}, "b");
    oxel::UpdateAccountGadget accountUpdate(
        pb, accountsRoot, accountBits,
        {account.owner, account.publicKey.x, account.publicKey.y, account.nonce, account.balancesRoot},
        {account.owner, account.publicKey.x, account.publicKey.y, newNonce, balanceUpdate.result()}, "a");
    balanceUpdate.generate_r1cs_constraints();
    accountUpdate.generate_r1cs_constraints();

    // The leaf values go in first, because both update gadgets read them as inputs.
    account.generate_r1cs_witness(accountRecord.before);
    balance.generate_r1cs_witness(balanceRecord.before);
    // Must run before the account update, whose after leaf reads the root this call writes.
    balanceUpdate.generate_r1cs_witness(balanceRecord);
    accountUpdate.generate_r1cs_witness(accountRecord);
    // After both apply calls, the circuit's final root equals the plain state's root.
    EXPECT_EQ(pb.val(accountUpdate.result()), state.root());
    EXPECT_TRUE(pb.is_satisfied());
}

}  // namespace
}  // namespace gadgets2_test
