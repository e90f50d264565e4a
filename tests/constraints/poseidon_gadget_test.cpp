// Poseidon master and copies: layout, known answers in circuit, translation,
// copy rules and concurrent witnesses.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <thread>

#include "poseidon_vectors.hpp"
#include "snark/poseidon/poseidon.hpp"
#include "snark/poseidon/poseidon_plain.hpp"

using ethsnarks::FieldT;
using Board = libsnark::protoboard<FieldT>;
using libsnark::pb_variable;
using libsnark::pb_variable_array;

namespace {

using MerkleNode = ethsnarks::Poseidon_gadget_T<5, 1, 6, 52, 4, 1, true>;
using BalanceLeaf = ethsnarks::Poseidon_gadget_T<5, 1, 6, 52, 1, 1, true>;
using AccountLeaf = ethsnarks::Poseidon_gadget_T<6, 1, 6, 52, 5, 1, true>;
using PublicKeyMessage = ethsnarks::Poseidon_gadget_T<8, 1, 6, 53, 7, 1, true>;
using TransferMessage = ethsnarks::Poseidon_gadget_T<9, 1, 6, 53, 8, 1, true>;

// Initialises the curve parameters once for the suite, before any Poseidon constants or boards are
// built.
class PoseidonGadgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }
};

// Each input is a product of two 62-bit values, so it is larger than a single machine word. The
// shift by 2 keeps each factor within a signed long.
std::vector<FieldT> random_inputs(std::mt19937_64& rng, std::size_t n) {
    std::vector<FieldT> result;
    for (std::size_t i = 0; i < n; ++i) result.push_back(FieldT(long(rng() >> 2)) * FieldT(long(rng() >> 2)));
    return result;
}

// Hashes `values` with one copy of HashT on a fresh board; checks the layout
// against the master and satisfaction; returns the output.
template <typename HashT>
FieldT hash_in_circuit(const std::vector<FieldT>& values, unsigned t, unsigned P) {
    Board pb;
    pb_variable<FieldT> padding;
    padding.allocate(pb);  // the copy must not assume its inputs start at 1
    pb_variable_array<FieldT> inputs;
    inputs.allocate(pb, values.size());
    inputs.fill_with_field_elements(pb, values);
    // k is the first index the gadget will allocate. The copy places its 3S + 1 own variables from
    // k on, and the last of them is the result.
    const std::uint32_t k = pb.next_free_var;

    HashT hash(pb, inputs, "hash");
    // With t 5 and P 52, S is 82, so the copy takes 247 variables and adds 247 constraints.
    const unsigned S = 6 * t + P;
    EXPECT_EQ(hash.offset, k);
    EXPECT_EQ(pb.next_free_var, k + 3 * S + 1);
    EXPECT_EQ(hash.result().index, k + 3 * S);

    // The master is built once for each parameter set on its own board, which holds its inputs as
    // well as the 3S + 1 variables. The test requires that board to report use_thread_values.
    const Board& master_pb = hash.master->board();
    EXPECT_EQ(master_pb.num_variables(), values.size() + 3 * S + 1);
    EXPECT_EQ(master_pb.num_constraints(), 3 * S + 1);
    EXPECT_TRUE(master_pb.use_thread_values);

    // The fresh board held no constraints before, so all 3S + 1 come from this copy.
    hash.generate_r1cs_constraints();
    EXPECT_EQ(pb.num_constraints(), 3 * S + 1);
    hash.generate_r1cs_witness();
    EXPECT_TRUE(pb.is_satisfied());
    return pb.val(hash.result());
}

using InCircuitHash = std::function<FieldT(const std::vector<FieldT>&)>;

// Every parameter set of the known-answer file, by (t, F, P, number of inputs).
const std::map<std::tuple<unsigned, unsigned, unsigned, std::size_t>, InCircuitHash>& hashers() {
    // The table is built once on first call. hash_in_circuit computes S as 6t + P, which fits F =
    // 6. The F = 8 entries pass a P raised by 2t so that S still equals F·t + P. For t 6: 57 - 36
    // + 48 = 69, and 36 + 69 = 105 = 8·6 + 57.
    static const std::map<std::tuple<unsigned, unsigned, unsigned, std::size_t>, InCircuitHash> table = {
        {{6, 8, 57, 2}, [](const auto& v) { return hash_in_circuit<ethsnarks::Poseidon_gadget_T<6, 1, 8, 57, 2, 1>>(v, 6, 57 - 6 * 6 + 8 * 6); }},
        {{3, 8, 57, 2}, [](const auto& v) { return hash_in_circuit<ethsnarks::Poseidon_gadget_T<3, 1, 8, 57, 2, 1>>(v, 3, 57 + 2 * 3); }},
        {{5, 6, 52, 2}, [](const auto& v) { return hash_in_circuit<ethsnarks::Poseidon_gadget_T<5, 1, 6, 52, 2, 1>>(v, 5, 52); }},
        {{5, 6, 52, 4}, [](const auto& v) { return hash_in_circuit<MerkleNode>(v, 5, 52); }},
        {{5, 6, 52, 1}, [](const auto& v) { return hash_in_circuit<BalanceLeaf>(v, 5, 52); }},
        {{6, 6, 52, 2}, [](const auto& v) { return hash_in_circuit<ethsnarks::Poseidon_gadget_T<6, 1, 6, 52, 2, 1>>(v, 6, 52); }},
        {{6, 6, 52, 5}, [](const auto& v) { return hash_in_circuit<AccountLeaf>(v, 6, 52); }},
        {{8, 6, 53, 2}, [](const auto& v) { return hash_in_circuit<ethsnarks::Poseidon_gadget_T<8, 1, 6, 53, 2, 1>>(v, 8, 53); }},
        {{8, 6, 53, 7}, [](const auto& v) { return hash_in_circuit<PublicKeyMessage>(v, 8, 53); }},
        {{9, 6, 53, 2}, [](const auto& v) { return hash_in_circuit<ethsnarks::Poseidon_gadget_T<9, 1, 6, 53, 2, 1>>(v, 9, 53); }},
        {{9, 6, 53, 8}, [](const auto& v) { return hash_in_circuit<TransferMessage>(v, 9, 53); }},
    };
    return table;
}

// Every vector's parameter set and input count must have an in-circuit hasher. The ASSERT stops
// the test on a missing one.
TEST_F(PoseidonGadgetTest, KnownAnswersInCircuit) {
    for (const auto& v : poseidon_test::load_vectors()) {
        SCOPED_TRACE(v.name + " with " + std::to_string(v.inputs.size()) + " inputs");
        const auto found = hashers().find({v.t, v.F, v.P, v.inputs.size()});
        ASSERT_NE(found, hashers().end());
        EXPECT_EQ(found->second(v.inputs), v.output0);
    }
}

// Each hasher is compared with the plain hash on random inputs. Seed 7 makes the inputs the same
// on every run.
TEST_F(PoseidonGadgetTest, SystemParameterSetsMatchThePlainHash) {
    std::mt19937_64 rng(7);
    for (const auto& [key, hash] : hashers()) {
        const auto [t, F, P, n] = key;
        const std::vector<FieldT> values = random_inputs(rng, n);
        EXPECT_EQ(hash(values), ethsnarks::poseidon_plain(t, F, P, values)) << "t=" << t << " n=" << n;
    }
}

// master_variables is the input count plus 3S + 1. The Merkle node gives 4 + 247 = 251, and the
// transfer message gives 8 + 3·107 + 1 = 330. copy_variables, 3S + 1, is also the constraint
// count.
TEST_F(PoseidonGadgetTest, MasterLayoutOfTheParameterSets) {
    struct Case {
        std::size_t master_variables, copy_variables;
        const Board* board;
        const libsnark::pb_variable_array<FieldT>* outputs;
    };
    const Case cases[] = {
        {251, 247, &MerkleNode::get_master()->board(), &MerkleNode::get_master()->outputs},
        {248, 247, &BalanceLeaf::get_master()->board(), &BalanceLeaf::get_master()->outputs},
        {270, 265, &AccountLeaf::get_master()->board(), &AccountLeaf::get_master()->outputs},
        {311, 304, &PublicKeyMessage::get_master()->board(), &PublicKeyMessage::get_master()->outputs},
        {330, 322, &TransferMessage::get_master()->board(), &TransferMessage::get_master()->outputs},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.board->num_variables(), c.master_variables);
        EXPECT_EQ(c.board->num_constraints(), c.copy_variables);
        // Index 0 is ONE and the variables run from 1, so the last output's index equals the
        // variable count.
        EXPECT_EQ(c.outputs->back().index, c.master_variables);
    }
    // The first round of the Merkle node: S-box 0 is x * x = x2 with x = C[0] + input 1.
    const auto& first = MerkleNode::get_master()->board().constraint_system.constraints[0];
    // A is the constant term (round constant) followed by input 1.
    const auto a = first->getA();
    ASSERT_EQ(a.terms.size(), 2u);
    EXPECT_EQ(a.terms[0].index, 0u);
    EXPECT_EQ(a.terms[1].index, 1u);
    EXPECT_EQ(first->getC().terms[0].index, 5u);  // x2 of S-box 0 follows the 4 inputs
    // A second copy reuses the master.
    EXPECT_EQ(MerkleNode::get_master(), MerkleNode::get_master());
}

// translate maps master index m as follows: 0 stays 0, 1..4 go to the copy's inputs, and m ≥ 5
// goes to offset + m - 5. So 251 maps to offset + 246, which is the result.
TEST_F(PoseidonGadgetTest, TranslateMapsMasterIndicesToTheCopy) {
    Board pb;
    pb_variable_array<FieldT> inputs;
    inputs.allocate(pb, 3);
    inputs.push_back(ONE);  // the constant one as an input
    MerkleNode hash(pb, inputs, "node");
    EXPECT_EQ(hash.translate(0), 0u);
    EXPECT_EQ(hash.translate(1), inputs[0].index);
    // The fourth input is ONE, so master index 4 translates to 0.
    EXPECT_EQ(hash.translate(4), 0u);
    EXPECT_EQ(hash.translate(5), hash.offset);
    EXPECT_EQ(hash.translate(251), hash.offset + 246);
    EXPECT_EQ(hash.translate(251), hash.result().index);

    // Only the three allocated inputs get values. The fourth input is the constant one, which is
    // why the plain hash below is given one as its last input.
    inputs.fill_with_field_elements(pb, {FieldT(1), FieldT(2), FieldT(3)});
    hash.generate_r1cs_constraints();
    hash.generate_r1cs_witness();
    EXPECT_EQ(pb.val(hash.result()), ethsnarks::poseidon_plain(5, 6, 52, {FieldT(1), FieldT(2), FieldT(3), FieldT::one()}));
    EXPECT_TRUE(pb.is_satisfied());

    // Every instance is the master constraint at the same position, renamed.
    const auto& master_constraints = hash.master->board().constraint_system.constraints;
    // Constraint 10 is an arbitrary one. Each term's index must be the translated master index,
    // and each coefficient position must match the master's.
    const auto& instance = pb.constraint_system.constraints[10];
    const auto master_a = master_constraints[10]->getA(), copy_a = instance->getA();
    ASSERT_EQ(master_a.terms.size(), copy_a.terms.size());
    for (std::size_t i = 0; i < copy_a.terms.size(); ++i) {
        EXPECT_EQ(copy_a.terms[i].index, hash.translate(master_a.terms[i].index));
        EXPECT_EQ(copy_a.terms[i].coeff_index, master_a.terms[i].coeff_index);
    }
}

// Raising the result breaks only the final constraint, so first_unsatisfied names the last
// position. Raising an internal variable at offset + 40 breaks the witness as well.
TEST_F(PoseidonGadgetTest, BrokenWitnessIsDetected) {
    Board pb;
    pb_variable_array<FieldT> inputs;
    inputs.allocate(pb, 1);
    BalanceLeaf hash(pb, inputs, "leaf");
    hash.generate_r1cs_constraints();
    pb.val(inputs[0]) = FieldT(12345);
    hash.generate_r1cs_witness();
    ASSERT_TRUE(pb.is_satisfied());
    pb.val(hash.result()) += FieldT::one();
    EXPECT_FALSE(pb.is_satisfied());
    EXPECT_EQ(pb.constraint_system.first_unsatisfied(pb.values), std::int64_t(pb.num_constraints()) - 1);
    pb.val(hash.result()) -= FieldT::one();
    pb.val(pb_variable<FieldT>(hash.offset + 40)) += FieldT::one();
    EXPECT_FALSE(pb.is_satisfied());
}

// The Merkle node takes exactly four inputs. Three and five both throw logic_error from the
// constructor.
TEST_F(PoseidonGadgetTest, WrongNumberOfInputsIsABrokenInvariant) {
    Board pb;
    pb_variable_array<FieldT> inputs;
    inputs.allocate(pb, 3);
    EXPECT_THROW(MerkleNode(pb, inputs, "short"), std::logic_error);
    inputs.allocate(pb, 5);
    EXPECT_THROW(MerkleNode(pb, inputs, "long"), std::logic_error);
}

TEST_F(PoseidonGadgetTest, CopiesShareVariablesUntilConstraintsExist) {
    Board pb;
    pb_variable_array<FieldT> inputs;
    inputs.allocate(pb, 1);
    BalanceLeaf original(pb, inputs, "leaf");
    const std::size_t variables = pb.num_variables();

    // Before constraints exist, a copy shares the original's offset and variables and allocates
    // nothing new.
    BalanceLeaf copy(original);  // member-wise, as containers are filled
    EXPECT_EQ(pb.num_variables(), variables);
    EXPECT_EQ(copy.offset, original.offset);
    EXPECT_EQ(copy.result().index, original.result().index);

    std::vector<BalanceLeaf> container;
    // Reserving space for two means push_back does not relocate, so the element keeps its address
    // after constraints are generated.
    container.reserve(2);
    container.push_back(copy);
    // From here on the board's instances point at this element as their translator.
    container.back().generate_r1cs_constraints();
    // The instances now point at container.back(): copying or moving it would leave them dangling.
    EXPECT_THROW(BalanceLeaf{container.back()}, std::logic_error);
    EXPECT_THROW(BalanceLeaf{std::move(container.back())}, std::logic_error);
    // Growing past capacity would have to copy or move the element, so reserve propagates the same
    // logic_error.
    EXPECT_THROW(container.reserve(container.capacity() + 1), std::logic_error);

    // The element still in place produces a satisfying witness.
    pb.val(inputs[0]) = FieldT(9);
    container.back().generate_r1cs_witness();
    EXPECT_TRUE(pb.is_satisfied());
}

// Several threads hash on their own boards at once, with copies of two
// parameter sets interleaved on each thread.
TEST_F(PoseidonGadgetTest, ConcurrentWitnessesAreIndependent) {
    const unsigned num_threads = 4, hashes_per_thread = 40;
    // A snapshot of the master's values. Witness generation in the threads must leave them
    // unchanged.
    const std::vector<FieldT> master_values_before = MerkleNode::get_master()->board().values;
    // The leaf master is also requested before the threads start.
    BalanceLeaf::get_master();

    std::vector<int> failures(num_threads, 0);
    std::vector<std::thread> threads;
    for (unsigned id = 0; id < num_threads; ++id) {
        threads.emplace_back([id, &failures] {
            std::mt19937_64 rng(100 + id);
            Board pb;
            std::vector<MerkleNode> nodes;
            std::vector<BalanceLeaf> leaves;
            // Reserved to the full count, so emplace_back never relocates nodes or leaves.
            nodes.reserve(hashes_per_thread);
            leaves.reserve(hashes_per_thread);
            std::vector<std::vector<FieldT>> node_inputs, leaf_inputs;
            for (unsigned i = 0; i < hashes_per_thread; ++i) {
                pb_variable_array<FieldT> a, b;
                a.allocate(pb, 4);
                b.allocate(pb, 1);
                nodes.emplace_back(pb, a, "node");
                leaves.emplace_back(pb, b, "leaf");
                node_inputs.push_back(random_inputs(rng, 4));
                leaf_inputs.push_back(random_inputs(rng, 1));
                a.fill_with_field_elements(pb, node_inputs.back());
                b.fill_with_field_elements(pb, leaf_inputs.back());
            }
            // Copies of both parameter sets get constraints and witnesses interleaved on one
            // board.
            for (unsigned i = 0; i < hashes_per_thread; ++i) {
                nodes[i].generate_r1cs_constraints();
                leaves[i].generate_r1cs_constraints();
                nodes[i].generate_r1cs_witness();
                leaves[i].generate_r1cs_witness();
            }
            for (unsigned i = 0; i < hashes_per_thread; ++i) {
                if (pb.val(nodes[i].result()) != ethsnarks::poseidon_plain(5, 6, 52, node_inputs[i])) ++failures[id];
                if (pb.val(leaves[i].result()) != ethsnarks::poseidon_plain(5, 6, 52, leaf_inputs[i])) ++failures[id];
            }
            // One more failure is counted if the whole board is not satisfied.
            if (!pb.is_satisfied()) ++failures[id];
        });
    }
    for (auto& thread : threads) thread.join();
    for (unsigned id = 0; id < num_threads; ++id) EXPECT_EQ(failures[id], 0) << "thread " << id;
    EXPECT_EQ(MerkleNode::get_master()->board().values, master_values_before);
}

// A master build that throws part-way leaves no half-filled board: the next
// call builds again from scratch.
TEST_F(PoseidonGadgetTest, FailedMasterBuildIsRetriedOnAFreshBoard) {
    // MasterSlot::get calls build with a board, caches the returned master, and exposes that board
    // through master_board.
    struct FakeMaster {
        std::size_t variables_at_start;
    };
    ethsnarks::MasterSlot<FakeMaster> slot;
    int attempts = 0;
    // The first attempt allocates 10 variables and then throws. The second attempt returns
    // normally.
    auto build = [&](Board& board) {
        ++attempts;
        auto master = std::make_unique<FakeMaster>(FakeMaster{board.num_variables()});
        pb_variable_array<FieldT> half;
        half.allocate(board, 10);
        if (attempts == 1) throw std::bad_alloc();
        return master;
    };
    EXPECT_THROW(slot.get(build), std::bad_alloc);
    // After the failure the slot holds no board.
    EXPECT_EQ(slot.master_board(), nullptr);
    FakeMaster* master = slot.get(build);
    ASSERT_NE(master, nullptr);
    // 0 at the start of the second attempt shows it got a fresh board and not the one with 10
    // variables left over.
    EXPECT_EQ(master->variables_at_start, 0u);
    // Only the successful attempt's 10 variables remain, not 20.
    EXPECT_EQ(slot.master_board()->num_variables(), 10u);
    // A cached master is returned without calling build again, so attempts stays at 2.
    EXPECT_EQ(slot.get(build), master);
    EXPECT_EQ(attempts, 2);
}

}  // namespace
