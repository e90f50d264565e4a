// Blocks that proved before a change of the witness step must give the same
// proof afterwards: peers may hold proofs or expect the public data of blocks
// already proved. Each pinned block (made by the block generator before the
// witness reader filled the unused records with the slots' owners) gives its
// pinned public data and exactly its pinned assignment, so with the same key
// the same proof bytes.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "circuit/circuits/universal_circuit.hpp"
#include "snark/constraints/layout_fingerprint.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace oxel {
namespace {

std::string pinnedDir()
{
    const std::string file = __FILE__;
    return file.substr(0, file.find_last_of('/')) + "/pinned/";
}

nlohmann::json readPinned(const std::string& name)
{
    std::ifstream in(pinnedDir() + name);
    EXPECT_TRUE(in.good()) << "cannot open " << pinnedDir() + name;
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

TEST(PinnedBlocks, ProveWithTheirPinnedAssignment)
{
    libff::init_mcl_bn128_params();
    struct Pin {
        const char* file;
        const char* publicInput;  // the hash of the public data, in decimal
        const char* assignment;   // assignmentFingerprint
    };
    const Pin pins[] = {
        {"block_2_seed_43.json", "7341761773897476147316971502169407979425999390602858208151859635379423536507",
         "016f30bf768fc788fd8483f1be01688e4683c2e62007191f8c62c4ed896ea75a"},
        {"block_2_seed_44.json", "6814992378422044598317905626929466169335588889460369807919089305147783433231",
         "41a21ad9dda0b33b084ae3f2c7991f012b6f878ec8898c0b444ce022322048d4"},
        {"block_2_seed_47.json", "1759961439802088896791052359936549072475097146825254110858696227622223134721",
         "cf152105df1af411c8df90da3bf789fd670f3f56067fe65d4cb6f21552186b20"},
    };
    libsnark::protoboard<FieldT> pb;
    UniversalCircuit circuit(pb, "block");
    circuit.generateConstraints(2);
    for (const Pin& pin : pins) {
        SCOPED_TRACE(pin.file);
        std::fill(pb.values.begin() + 1, pb.values.end(), FieldT::zero());
        ASSERT_TRUE(circuit.generateWitness(readPinned(pin.file)));
        EXPECT_TRUE(pb.is_satisfied());
        EXPECT_EQ(pb.val(circuit.publicData.publicInput).as_bigint().to_decimal(), pin.publicInput);
        EXPECT_EQ(assignmentFingerprint(pb), pin.assignment);
    }
}

}  // namespace
}  // namespace oxel
