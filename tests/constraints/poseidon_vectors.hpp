/*
 * Reads the Poseidon known-answer file and turns its published and derived sections into one flat
 * list of Vector records for the plain and in-circuit tests. Field values arrive as JSON strings
 * and are converted one by one. Published vectors carry only the first output word. Derived
 * vectors also carry the whole output state.
 */
#pragma once
// Known-answer Poseidon vectors of tests/vectors/poseidon.json.

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "snark/curve/field.hpp"

namespace poseidon_test {

// One known answer: the parameter set (t, F, P), the inputs, the expected first state word, and
// optionally the expected full output state.
struct Vector {
    std::string name;
    unsigned t, F, P;
    std::vector<ethsnarks::FieldT> inputs;
    ethsnarks::FieldT output0;
    std::vector<ethsnarks::FieldT> full_state;  // empty when not given
};

// The path is built from the OXEL_VECTORS_DIR macro. A file that is missing or malformed makes
// nlohmann's parse throw, so every test that loads vectors fails loudly instead of passing on an
// empty list.
inline nlohmann::json load_file() {
    std::ifstream in(std::string(OXEL_VECTORS_DIR) + "/poseidon.json");
    return nlohmann::json::parse(in);
}

// Each element must be a JSON string holding a field element; get<std::string>() throws on any
// other JSON type.
inline std::vector<ethsnarks::FieldT> to_field(const nlohmann::json& values) {
    std::vector<ethsnarks::FieldT> result;
    for (const auto& v : values) result.emplace_back(v.get<std::string>());
    return result;
}

// The published vectors (ethsnarks t = 6 and t = 3 with F = 8, P = 57) and
// the derived vectors of the system's parameter sets.
inline std::vector<Vector> load_vectors() {
    const nlohmann::json file = load_file();
    std::vector<Vector> result;
    // The published sets share one layout: t, F and P sit beside a "vectors" array, and the set's
    // key becomes each vector's name.
    for (const char* set : {"ethsnarks_t6_F8_P57", "ethsnarks_t3_F8_P57"}) {
        const auto& params = file["published"][set];
        for (const auto& v : params["vectors"])
            result.push_back(Vector{set, params["t"].get<unsigned>(), params["F"].get<unsigned>(),
                                    params["P"].get<unsigned>(), to_field(v["inputs"]),
                                    ethsnarks::FieldT(v["output0"].get<std::string>()), {}});
    }
    for (const auto& v : file["derived"]) {
        const unsigned t = v["t"].get<unsigned>(), P = v["P"].get<unsigned>();
        // Derived names come from t and P, so t 5 with P 52 gives "derived_t5_P52".
        result.push_back(Vector{"derived_t" + std::to_string(t) + "_P" + std::to_string(P), t,
                                v["F"].get<unsigned>(), P, to_field(v["inputs"]),
                                ethsnarks::FieldT(v["output0"].get<std::string>()), to_field(v["full_state_out"])});
    }
    return result;
}

}  // namespace poseidon_test
