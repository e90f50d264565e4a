#pragma once
// Offline proving-key converters that end in the system's key files.
// Each returns 1. Input files come from other tools: a file that cannot be
// opened, a damaged stream, bad JSON, a point off the curve or lists that do
// not fit together throw an error that the caller sees. An output file that
// cannot be written throws too, naming it and the reason.

#include <string>

namespace ethsnarks {

// Full key in libff's alt_bn128 stream form -> full key in the system's form.
// The system's curve module must be set up by the caller.
int pk_alt2mcl(const std::string& input_path, const std::string& output_path);

// Full key in the system's form -> reduced proving-key file.
int pk_mcl2nozk(const std::string& input_path, const std::string& output_path);

// Proving key as one bellman-style JSON object ("A", "B1", "B2", "C",
// "hExps", "vk_alfa_1", "vk_beta_1", "vk_beta_2", "vk_delta_1",
// "vk_delta_2") -> reduced proving-key file.
int pk_bellman2ethsnarks(const std::string& input_path, const std::string& output_path);

}  // namespace ethsnarks
