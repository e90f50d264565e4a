#pragma once
// Implementation of recursive_domain (included by its header).

#include <iostream>
#include <stdexcept>

#include "libfqfft/tools/root_of_unity.hpp"
#include "libfqfft/evaluation_domain/domains/basic_radix2_domain_aux.hpp"
#include "libfqfft/tools/exceptions.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "snark/fft/recursive_fft.hpp"

namespace libfqfft {

template<typename FieldT>
recursive_domain<FieldT>::recursive_domain(uint64_t m, const libsnark::Config& config) : evaluation_domain<FieldT>(m)
{
    if (m <= 1) {
        throw InvalidSizeException("recursive(): expected m > 1");
    }
    if (log2_ceil(m) > FieldT::s) {
        throw DomainSizeException("recursive(): expected logm <= FieldT::s");
    }
    try {
        omega = root_of_unity<FieldT>(m);
    } catch (const std::invalid_argument& e) {
        throw DomainSizeException(e.what());
    }
    this->data.m = static_cast<uint32_t>(m);
    this->data.smt = config.smt;
    build_plan(config.radixes);

    for (size_t j = 0; j < this->data.stages.size(); ++j) {
        std::cout << "Stage " << j << ": " << this->data.stages[j].radix << ", " << this->data.stages[j].remaining
                  << std::endl;
    }

    // Hundreds of megabytes for a large circuit: the orderly stop is not kept
    // waiting for all of them.
    this->data.scratch.assign(m + 1, FieldT::zero());
    tarvik::utils::interrupt_point();
    build_tables(omega.inverse(), this->data.inverse_twiddles);
    tarvik::utils::interrupt_point();
    build_tables(omega, this->data.twiddles);
}

template<typename FieldT>
void recursive_domain<FieldT>::build_plan(const std::vector<uint32_t>& radixes)
{
    uint32_t n = this->data.m;
    for (uint32_t radix : radixes) {
        if ((radix != 2 && radix != 4) || n % radix != 0) {
            throw DomainSizeException("recursive(): radix plan must use radixes 2 or 4 that divide the size");
        }
        n /= radix;
        this->data.stages.push_back(fft_stage{radix, n});
    }
    while (n >= 2) {
        const uint32_t radix = (n % 4 == 0) ? 4 : 2;
        n /= radix;
        this->data.stages.push_back(fft_stage{radix, n});
    }
}

// Fills one table per stage from the powers base^k, computed into the scratch.
template<typename FieldT>
void recursive_domain<FieldT>::build_tables(const FieldT& base, std::vector<std::vector<FieldT>>& tables)
{
    const uint32_t m = this->data.m;
    std::vector<FieldT>& powers = this->data.scratch;
    const auto ranges = libsnark::get_cpu_ranges(0, m, 0);
    const int count = static_cast<int>(ranges.size());
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int r = 0; r < count; ++r) {
        FieldT x = base ^ static_cast<unsigned long>(ranges[r].first);
        for (uint32_t k = ranges[r].first; k < ranges[r].second; ++k) {
            powers[k] = x;
            x = x * base;
        }
    }

    tables.clear();
    tables.reserve(this->data.stages.size());
    const uint64_t last_index = 3 * (uint64_t(m) + 1) / 4;
    for (const fft_stage& stage : this->data.stages) {
        const uint32_t v = stage.radix;
        const uint32_t w = stage.remaining;
        std::vector<FieldT> table(uint64_t(w) * (v - 1) + 1);
        table.back() = powers[last_index];
        const uint64_t step = m / (uint64_t(w) * v);
        std::vector<uint64_t> position(v - 1, 0);
        for (uint32_t j = 0; j < w; ++j) {
            for (uint32_t t = 0; t + 1 < v; ++t) {
                table[uint64_t(j) * (v - 1) + t] = powers[position[t]];
                position[t] += (t + 1) * step;
            }
        }
        tables.push_back(std::move(table));
    }
}

template<typename FieldT>
FieldT recursive_domain<FieldT>::get_domain_element(uint64_t idx)
{
    return omega ^ static_cast<unsigned long>(idx);
}

template<typename FieldT>
void recursive_domain<FieldT>::FFT(std::vector<FieldT>& a)
{
    _recursive_FFT(this->data, a, false);
}

template<typename FieldT>
void recursive_domain<FieldT>::iFFT(std::vector<FieldT>& a)
{
    _recursive_FFT(this->data, a, true);
    const FieldT scale = FieldT(static_cast<long>(this->m)).inverse();
    const int64_t m = static_cast<int64_t>(this->m);
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < m; ++i) {
        a[i] = a[i] * scale;
    }
}

template<typename FieldT>
void recursive_domain<FieldT>::fft_internal(std::vector<FieldT>& a, std::vector<std::vector<Info>>& /*info*/)
{
    _recursive_FFT(this->data, a, true);
}

template<typename FieldT>
void recursive_domain<FieldT>::cosetFFT(std::vector<FieldT>& a, const FieldT& g)
{
    TCHECK_EQ(a.size(), this->data.scratch.size()) << "in.size() == data.scratch.size()";
    _multiply_by_coset_and_constant(this->m, a, g, FieldT::one());
    this->FFT(a);
}

template<typename FieldT>
void recursive_domain<FieldT>::icosetFFT(std::vector<FieldT>& a, const FieldT& g)
{
    _recursive_FFT(this->data, a, true);
    _multiply_by_coset_and_constant(this->m, a, g.inverse(), FieldT(static_cast<long>(this->m)).inverse());
}

template<typename FieldT>
void recursive_domain<FieldT>::evaluations_to_coset(std::vector<FieldT>& a, const FieldT& g)
{
    TCHECK_EQ(a.size(), this->data.scratch.size()) << "in.size() == data.scratch.size()";
    _recursive_FFT(this->data, a, true);
    _multiply_by_coset_and_constant(this->m, a, g, FieldT(static_cast<long>(this->m)).inverse());
    _recursive_FFT(this->data, a, false);
}

template<typename FieldT>
void recursive_domain<FieldT>::coset_divided_by_Z_to_coefficients(std::vector<FieldT>& a, const FieldT& g)
{
    TCHECK_EQ(a.size(), this->data.scratch.size()) << "in.size() == data.scratch.size()";
    // Z is constant on the coset of the multiplicative generator.
    const FieldT Z_inverse = this->compute_vanishing_polynomial(FieldT::multiplicative_generator).inverse();
    _recursive_FFT(this->data, a, true);
    _multiply_by_coset_and_constant(this->m, a, g.inverse(),
                                    Z_inverse * FieldT(static_cast<long>(this->m)).inverse());
}

template<typename FieldT>
std::vector<FieldT> recursive_domain<FieldT>::evaluate_all_lagrange_polynomials(const FieldT& t)
{
    return _basic_radix2_evaluate_all_lagrange_polynomials(this->m, t, root_of_unity<FieldT>(this->m));
}

template<typename FieldT>
FieldT recursive_domain<FieldT>::compute_vanishing_polynomial(const FieldT& t)
{
    return (t ^ static_cast<unsigned long>(this->m)) - FieldT::one();
}

template<typename FieldT>
void recursive_domain<FieldT>::add_poly_Z(const FieldT& coeff, std::vector<FieldT>& H)
{
    if (H.size() != this->m + 1) {
        throw DomainSizeException("recursive: expected H.size() == this->m+1");
    }
    H[this->m] = H[this->m] + coeff;
    H[0] = H[0] - coeff;
}

template<typename FieldT>
void recursive_domain<FieldT>::divide_by_Z_on_coset(std::vector<FieldT>& P)
{
    TCHECK_GE(P.size(), this->m) << "divide_by_Z_on_coset needs m values";
    const FieldT coset = FieldT::multiplicative_generator;
    const FieldT Z_inverse = this->compute_vanishing_polynomial(coset).inverse();
    const int64_t m = static_cast<int64_t>(this->m);
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < m; ++i) {
        P[i] = P[i] * Z_inverse;
    }
}

}  // namespace libfqfft
