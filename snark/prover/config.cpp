/*
 * Builds prover settings from JSON. The constructor seeds num_threads from OpenMP, from_json
 * overwrites only the keys present, and loadConfig loads a file and passes the result to
 * from_json.
 */
#include "snark/prover/config.hpp"

#include <omp.h>

#include <nlohmann/json.hpp>

#include "snark/prover/load_json.hpp"

namespace libsnark {

Config::Config() : num_threads(static_cast<uint32_t>(omp_get_max_threads())) {}

namespace {

template<typename T>
void read_if_present(const nlohmann::json& json, const char* key, T& field)
{
    // A missing key keeps the field's current value.
    auto it = json.find(key);
    if (it != json.end()) {
        // get_to replaces strings and lists whole.
        T value = it->template get<T>();
        field = std::move(value);
    }
}

}  // namespace

void from_json(const nlohmann::json& json, Config& config)
{
    // A null value, which loadJSON returns for an unopenable file, also lands here and keeps the
    // defaults.
    if (!json.is_object()) {
        return;
    }
    read_if_present(json, "num_threads", config.num_threads);
    read_if_present(json, "smt", config.smt);
    read_if_present(json, "fft", config.fft);
    read_if_present(json, "radixes", config.radixes);
    read_if_present(json, "swapAB", config.swapAB);
    read_if_present(json, "multi_exp_c", config.multi_exp_c);
    read_if_present(json, "multi_exp_prefetch_locality", config.multi_exp_prefetch_locality);
    read_if_present(json, "prefetch_stride", config.prefetch_stride);
    read_if_present(json, "multi_exp_look_ahead", config.multi_exp_look_ahead);
}

}  // namespace libsnark

namespace oxel {

libsnark::Config loadConfig(const std::string& path)
{
    nlohmann::json json = utils::loadJSON(path);
    libsnark::Config config;
    libsnark::from_json(json, config);
    return config;
}

}  // namespace oxel
