#pragma once
// Settings of one prover. Only smt, fft, radixes and multi_exp_c change what
// the engine does; the other fields are kept for settings files.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace libsnark {

struct Config {
    uint32_t num_threads;
    bool smt = false;
    std::string fft = "recursive";
    std::vector<uint32_t> radixes;
    bool swapAB = true;
    uint32_t multi_exp_c = 0;  // bucket window width in bits; 0 picks one by size (16 for large sums)
    uint32_t multi_exp_prefetch_locality = 0;
    uint32_t prefetch_stride = 128;
    uint32_t multi_exp_look_ahead = 1;
    int32_t task_index = 0;  // copied from the task before each proof, read by no step

    // num_threads starts as the OpenMP maximum thread count of the caller.
    Config();
};

// Overwrites the fields named in a JSON object; non-objects change nothing.
// A value of the wrong type throws the JSON library's type error, keeping the
// fields read before it.
void from_json(const nlohmann::json& json, Config& config);

}  // namespace libsnark

namespace oxel {

// Defaults overwritten from the JSON file at path (defaults when it cannot be opened).
libsnark::Config loadConfig(const std::string& path);

}  // namespace oxel
