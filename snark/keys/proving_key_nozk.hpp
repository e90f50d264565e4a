#pragma once
// The reduced proving key of the unblinded prover: no G1 half of the B query,
// no A query entries at infinity, no blinding terms.

#include <utility>
#include <vector>

#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "libff/common/stop_checks.hpp"

namespace libsnark {

template<typename ppT>
class r1cs_gg_ppzksnark_zok_proving_key_nozk {
public:
    G1<ppT> alpha_g1;
    G1<ppT> beta_g1;
    G2<ppT> beta_g2;
    G1<ppT> delta_g1;
    G2<ppT> delta_g2;
    sparse_vector<G1<ppT>> A_query;  // positions in the full A list, none at infinity
    sparse_vector<G2<ppT>> B_query;  // the G2 halves of the full B query
    std::vector<G1<ppT>> H_query;
    std::vector<G1<ppT>> L_query;

    r1cs_gg_ppzksnark_zok_proving_key_nozk() = default;

    // Reduction of the generator's full key (left unchanged). Throws
    // InterruptError when the orderly stop begins.
    explicit r1cs_gg_ppzksnark_zok_proving_key_nozk(const r1cs_gg_ppzksnark_zok_proving_key<ppT>& full)
        : r1cs_gg_ppzksnark_zok_proving_key_nozk(full, full.H_query, full.L_query)
    {
    }

    // The same, taking the H and L lists over: hundreds of megabytes for a
    // large circuit that are neither copied nor held twice.
    explicit r1cs_gg_ppzksnark_zok_proving_key_nozk(r1cs_gg_ppzksnark_zok_proving_key<ppT>&& full)
        : r1cs_gg_ppzksnark_zok_proving_key_nozk(full, std::move(full.H_query), std::move(full.L_query))
    {
    }

    bool operator==(const r1cs_gg_ppzksnark_zok_proving_key_nozk& other) const
    {
        return alpha_g1 == other.alpha_g1 && beta_g1 == other.beta_g1 && beta_g2 == other.beta_g2 &&
               delta_g1 == other.delta_g1 && delta_g2 == other.delta_g2 && A_query == other.A_query &&
               B_query == other.B_query && H_query == other.H_query && L_query == other.L_query;
    }

private:
    // The single points of `full`, the given H and L lists and the reduced A
    // and B queries (full's H and L are not read).
    r1cs_gg_ppzksnark_zok_proving_key_nozk(const r1cs_gg_ppzksnark_zok_proving_key<ppT>& full,
                                           std::vector<G1<ppT>> H, std::vector<G1<ppT>> L)
        : alpha_g1(full.alpha_g1),
          beta_g1(full.beta_g1),
          beta_g2(full.beta_g2),
          delta_g1(full.delta_g1),
          delta_g2(full.delta_g2),
          H_query(std::move(H)),
          L_query(std::move(L))
    {
        A_query.domain_size_ = full.A_query.size();
        const G1<ppT> infinity = G1<ppT>::zero();
        for (size_t i = 0; i < full.A_query.size(); ++i) {
            libff::stop_check(i);
            if (full.A_query[i] != infinity) {
                A_query.indices.push_back(i);
                A_query.values.push_back(full.A_query[i]);
            }
        }
        B_query.domain_size_ = full.B_query.domain_size();
        B_query.indices = full.B_query.indices;
        B_query.values.reserve(full.B_query.values.size());
        for (size_t i = 0; i < full.B_query.values.size(); ++i) {
            libff::stop_check(i);
            B_query.values.push_back(full.B_query.values[i].g);
        }
    }
};

}  // namespace libsnark
