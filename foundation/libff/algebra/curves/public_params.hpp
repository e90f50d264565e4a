// Type shorthands over a curve's public-parameter class, as the proving templates name them.
#pragma once

#include <vector>

namespace libff {

// Each alias names a member type of the parameter class and is checked only where it is used, so a
// class need declare only the types its users name. alt_bn128_pp declares the ones behind Fr, G1,
// G2, Fq and Fqe.
template <typename EC_ppT>
using Fr = typename EC_ppT::Fp_type;
template <typename EC_ppT>
using G1 = typename EC_ppT::G1_type;
template <typename EC_ppT>
using G2 = typename EC_ppT::G2_type;
template <typename EC_ppT>
using G1_precomp = typename EC_ppT::G1_precomp_type;
template <typename EC_ppT>
using G2_precomp = typename EC_ppT::G2_precomp_type;
template <typename EC_ppT>
using Fq = typename EC_ppT::Fq_type;
template <typename EC_ppT>
using Fqe = typename EC_ppT::Fqe_type;
template <typename EC_ppT>
using Fqk = typename EC_ppT::Fqk_type;
template <typename EC_ppT>
using GT = typename EC_ppT::GT_type;

// Vectors of scalars and points, in the form the templates pass them.
template <typename EC_ppT>
using Fr_vector = std::vector<Fr<EC_ppT>>;
template <typename EC_ppT>
using G1_vector = std::vector<G1<EC_ppT>>;
template <typename EC_ppT>
using G2_vector = std::vector<G2<EC_ppT>>;

}  // namespace libff
