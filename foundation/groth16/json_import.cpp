/*
 * Turns JSON proof and verification-key texts into BN254 points and scalars: points through
 * create_G1 and create_G2, scalars through parse_field_element. Shape and number errors throw
 * while parsing. vk_from_json checks subgroup membership only after the whole key is built.
 */
#include "groth16/json_import.hpp"

#include <gmpxx.h>

#include <stdexcept>
#include <string>

#include "libff/algebra/curves/curve_utils.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {

namespace {

libff::mcl_bn128_G1 parse_G1(const nlohmann::json& point)
{
    // Coordinates must be JSON strings; get<std::string> throws the JSON library's type error for
    // a number.
    TVALIDATE(point.is_array() && point.size() == 2) << "a G1 point is [x, y]";
    return create_G1(point.at(0).get<std::string>(), point.at(1).get<std::string>());
}

libff::mcl_bn128_G2 parse_G2(const nlohmann::json& point)
{
    TVALIDATE(point.is_array() && point.size() == 2 && point.at(0).is_array() && point.at(0).size() == 2 &&
              point.at(1).is_array() && point.at(1).size() == 2)
        << "a G2 point is [[x.c1, x.c0], [y.c1, y.c0]]";
    // Each inner pair is read c1 first, which matches create_G2's parameter order.
    return create_G2(point.at(0).at(0).get<std::string>(), point.at(0).at(1).get<std::string>(),
                     point.at(1).at(0).get<std::string>(), point.at(1).at(1).get<std::string>());
}

// G1 of BN254 is the whole curve (cofactor 1): on the curve is in the
// subgroup. The twist's group is larger, so a G2 point must also vanish at r,
// computed by plain double-and-add: the endomorphism split reduces the
// scalar modulo r and would take every twist point for a subgroup point.
void require_subgroup_point(const libff::mcl_bn128_G1& point, const std::string& name)
{
    if (!point.is_well_formed()) throw std::invalid_argument(name + " is not a point of the curve subgroup");
}

void require_subgroup_point(const libff::mcl_bn128_G2& point, const std::string& name)
{
    if (!point.is_well_formed() || !libff::scalar_mul(point, libff::mcl_bn128_G2::order()).is_zero()) {
        throw std::invalid_argument(name + " is not a point of the curve subgroup");
    }
}

}  // namespace

libff::mcl_bn128_G1 create_G1(const std::string& x, const std::string& y)
{
    return libff::mcl_bn128_G1(x, y, "1");
}

libff::mcl_bn128_G2 create_G2(const std::string& x_c1, const std::string& x_c0, const std::string& y_c1,
                              const std::string& y_c0)
{
    // The texts are passed on with c0 before c1 in each coordinate, and with "1" and "0" as the
    // two parts of the last coordinate.
    return libff::mcl_bn128_G2(x_c0, x_c1, y_c0, y_c1, "1", "0");
}

libff::mcl_bn128_Fr parse_field_element(const std::string& text)
{
    mpz_class value;
    // A bare "0x" is not read as hex: it stays as decimal text and is refused. An empty text is
    // refused by the empty-digits check.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    TVALIDATE(!digits.empty() && value.set_str(digits, hex ? 16 : 10) == 0) << "not a number: " << text;
    mpz_class modulus;
    // The bound is the scalar field's modulus r, copied into a GMP integer for the comparison.
    libff::mcl_bn128_modulus_r.to_mpz(modulus.get_mpz_t());
    // A leading minus sign parses, so value >= 0 is what refuses "-5"; r and anything above it are
    // refused, not reduced.
    TVALIDATE(value >= 0 && value < modulus) << "not below the field modulus: " << text;
    return libff::mcl_bn128_Fr(libff::bigint<4>(value.get_mpz_t()));
}

std::pair<InputsT, ProofT> proof_from_json(const nlohmann::json& in_proof)
{
    ProofT proof;
    proof.g_A = parse_G1(in_proof.at("A"));
    proof.g_B = parse_G2(in_proof.at("B"));
    proof.g_C = parse_G1(in_proof.at("C"));
    InputsT inputs;
    for (const auto& entry : in_proof.at("input")) {
        inputs.push_back(parse_field_element(entry.get<std::string>()));
    }
    return {inputs, proof};
}

VerificationKeyT vk_from_json(const nlohmann::json& in_vk)
{
    VerificationKeyT vk;
    vk.alpha_g1 = parse_G1(in_vk.at("alpha"));
    vk.beta_g2 = parse_G2(in_vk.at("beta"));
    vk.gamma_g2 = parse_G2(in_vk.at("gamma"));
    vk.delta_g2 = parse_G2(in_vk.at("delta"));
    const nlohmann::json& gamma_ABC = in_vk.at("gammaABC");
    // Entry 0 becomes first, and the rest form a dense sparse_vector, so three entries give first
    // plus indices 0 and 1 with domain size 2.
    TVALIDATE(gamma_ABC.is_array() && !gamma_ABC.empty()) << "gammaABC needs at least one point";
    std::vector<libff::mcl_bn128_G1> rest;
    for (size_t i = 1; i < gamma_ABC.size(); ++i) {
        rest.push_back(parse_G1(gamma_ABC.at(i)));
    }
    vk.gamma_ABC_g1 = libsnark::accumulation_vector<libff::mcl_bn128_G1>(
        parse_G1(gamma_ABC.at(0)), libsnark::sparse_vector<libff::mcl_bn128_G1>(std::move(rest)));

    // Checks run in key order, so the exception names the first point that fails.
    require_subgroup_point(vk.alpha_g1, "alpha_g1");
    require_subgroup_point(vk.beta_g2, "beta_g2");
    require_subgroup_point(vk.gamma_g2, "gamma_g2");
    require_subgroup_point(vk.delta_g2, "delta_g2");
    require_subgroup_point(vk.gamma_ABC_g1.first, "gamma_ABC_g1[0]");
    const auto& inputs = vk.gamma_ABC_g1.rest.values;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Names use the JSON position, i + 1, since rest starts at gammaABC[1].
        require_subgroup_point(inputs[i], "gamma_ABC_g1[" + std::to_string(i + 1) + "]");
    }
    return vk;
}

}  // namespace ethsnarks
