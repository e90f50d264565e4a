// oxel_blockgen: writes a valid (or deliberately invalid) block witness of N
// slots, with the public data and public input the block circuit must give.
//
//   oxel_blockgen [--slots N] [--seed S] [--mix kind,kind,...] [--invalid kind]
//                 [--out witness.json] [--expected expected.json]
//
// Without --out the witness goes to standard output. --expected writes
// {"public_data": hex, "public_input": decimal}.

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
    out << "usage: oxel_blockgen [--slots N] [--seed S] [--mix kind,...] [--invalid kind]\n"
           "                     [--out witness.json] [--expected expected.json]\n"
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
        std::vector<oxel::plain::TxKind> mix;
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
            } else if (arg == "--seed") {
                seed = std::stoull(value());
            } else if (arg == "--mix") {
                mix = parseMix(value());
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
        if (slots == 0) throw std::invalid_argument("--slots must be at least 1");

        libff::init_mcl_bn128_params();
        oxel::plain::BlockGenerator generator(seed, 8 + unsigned(slots / 2));
        const auto kinds = generator.randomKinds(unsigned(slots), mix);
        const auto block = generator.generate(kinds, invalid);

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
