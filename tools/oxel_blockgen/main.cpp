// oxel_blockgen: writes a valid (or deliberately invalid) block witness of N
// slots, with the public data and public input the block circuit must give.
//
//   oxel_blockgen [--slots N] [--seed S] [--mix kind,kind,...] [--kinds kind,kind,...]
//                 [--life] [--invalid kind] [--out witness.json] [--expected expected.json]
//
// By default the accounts of the block have owners in every role, and each
// slot's kind is drawn from the mix. --kinds gives the kind of every slot.
// --life follows one account from its first deposit in a rollup where no
// other account acts, in blocks of N slots, and writes the last of them.
// Without --out the witness goes to standard output. --expected writes
// {"public_data": hex, "public_input": decimal}.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "circuit/plain/block_generator.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace {

void usage(std::ostream& out)
{
    out << "usage: oxel_blockgen [--slots N] [--seed S] [--mix kind,...] [--kinds kind,...] [--life]\n"
           "                     [--invalid kind] [--out witness.json] [--expected expected.json]\n"
           "  --mix    kinds to draw each slot's kind from (default: all)\n"
           "  --kinds  the kind of every slot, in order (sets the number of slots)\n"
           "  --life   one account's life from its first deposit, in blocks of N slots; writes the last\n"
           "kinds:";
    for (auto kind : oxel::plain::allTxKinds()) out << ' ' << oxel::plain::txKindName(kind);
    out << "\ninvalid kinds:";
    for (auto kind : oxel::plain::allInvalidKinds()) out << ' ' << oxel::plain::invalidKindName(kind);
    out << '\n';
}

std::vector<oxel::plain::TxKind> parseMix(const std::string& text)
{
    std::vector<oxel::plain::TxKind> kinds;
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, ',')) {
        if (!name.empty()) kinds.push_back(oxel::plain::txKindFromName(name));
    }
    return kinds;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << text << '\n';
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        unsigned long slots = 8;
        unsigned long long seed = 1;
        std::vector<oxel::plain::TxKind> mix, kinds;
        bool life = false, slotsGiven = false;
        oxel::plain::InvalidKind invalid = oxel::plain::InvalidKind::None;
        std::string outPath, expectedPath;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--slots") {
                slots = std::stoul(value());
                slotsGiven = true;
            } else if (arg == "--seed") {
                seed = std::stoull(value());
            } else if (arg == "--mix") {
                mix = parseMix(value());
            } else if (arg == "--kinds") {
                kinds = parseMix(value());
                if (kinds.empty()) throw std::invalid_argument("--kinds needs at least one kind");
            } else if (arg == "--life") {
                life = true;
            } else if (arg == "--invalid") {
                invalid = oxel::plain::invalidKindFromName(value());
            } else if (arg == "--out") {
                outPath = value();
            } else if (arg == "--expected") {
                expectedPath = value();
            } else if (arg == "--help" || arg == "-h") {
                usage(std::cout);
                return 0;
            } else {
                throw std::invalid_argument("unknown argument " + arg);
            }
        }
        if (!kinds.empty()) {
            if (slotsGiven && slots != kinds.size())
                throw std::invalid_argument("--slots " + std::to_string(slots) + " but --kinds names " +
                                            std::to_string(kinds.size()));
            if (life) throw std::invalid_argument("--kinds and --life exclude each other");
            slots = kinds.size();
        }
        if (slots == 0) throw std::invalid_argument("--slots must be at least 1");

        libff::init_mcl_bn128_params();
        using oxel::plain::BlockGenerator;
        oxel::plain::GeneratedBlock block;
        if (life) {
            BlockGenerator generator(seed, 0, BlockGenerator::Start::Unowned);
            const auto steps = oxel::plain::accountLife();
            // Earlier blocks bring the state to the last one; the last block
            // fills its free slots from the mix.
            for (size_t start = 0; start < steps.size(); start += slots) {
                const bool last = start + slots >= steps.size();
                std::vector<oxel::plain::TxKind> blockKinds(steps.begin() + long(start),
                                                            steps.begin() + long(std::min(start + slots, steps.size())));
                if (last) {
                    const auto extra = generator.randomKinds(unsigned(slots - blockKinds.size()), mix);
                    blockKinds.insert(blockKinds.end(), extra.begin(), extra.end());
                }
                block = generator.generate(blockKinds, last ? invalid : oxel::plain::InvalidKind::None);
            }
        } else {
            BlockGenerator generator(seed, 8 + unsigned(slots / 2));
            if (kinds.empty()) kinds = generator.randomKinds(unsigned(slots), mix);
            block = generator.generate(kinds, invalid);
        }

        const std::string witness = block.witness.dump(2);
        if (outPath.empty()) {
            std::cout << witness << '\n';
        } else {
            writeFile(outPath, witness);
        }
        if (!expectedPath.empty()) {
            nlohmann::json expected{{"public_data", block.publicDataHex}, {"public_input", block.publicInput}};
            writeFile(expectedPath, expected.dump(2));
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "oxel_blockgen: " << e.what() << '\n';
        usage(std::cerr);
        return 1;
    }
}
