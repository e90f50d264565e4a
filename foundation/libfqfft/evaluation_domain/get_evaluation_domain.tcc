#pragma once

#include <memory>

#include "libfqfft/evaluation_domain/domains/arithmetic_sequence_domain.hpp"
#include "libfqfft/evaluation_domain/domains/basic_radix2_domain.hpp"
#include "libfqfft/evaluation_domain/domains/basic_radix2_domain_aux.hpp"
#include "libfqfft/evaluation_domain/domains/extended_radix2_domain.hpp"
#include "libfqfft/evaluation_domain/domains/geometric_sequence_domain.hpp"
#include "libfqfft/evaluation_domain/domains/step_radix2_domain.hpp"
#include "libfqfft/tools/exceptions.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "snark/fft/recursive_domain.hpp"
#include "snark/prover/config.hpp"

namespace libfqfft {

namespace detail {

// The domain of type Domain built from args, or null when it refuses them.
// The orderly stop is no refusal: it passes through.
template<typename Domain, typename FieldT, typename... Args>
std::shared_ptr<evaluation_domain<FieldT>> try_domain(const Args&... args)
{
    try {
        return std::make_shared<Domain>(args...);
    } catch (const tarvik::utils::InterruptError&) {
        throw;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace detail

// Candidates in order, the first one that accepts its size wins: the
// recursive domain of size n (with default settings), the radix-2 domains of
// size n, the same of size big + rounded (n with its part past the highest
// power of two rounded up to a power of two), then the sequence domains.
template<typename FieldT>
std::shared_ptr<evaluation_domain<FieldT>> get_evaluation_domain(uint64_t min_size)
{
    using detail::try_domain;
    std::shared_ptr<evaluation_domain<FieldT>> domain =
        try_domain<recursive_domain<FieldT>, FieldT>(min_size, libsnark::Config());
    if (domain) {
        return domain;
    }
    auto radix2_candidates = [](uint64_t m) -> std::shared_ptr<evaluation_domain<FieldT>> {
        if (auto d = try_domain<basic_radix2_domain<FieldT>, FieldT>(m)) {
            return d;
        }
        if (auto d = try_domain<extended_radix2_domain<FieldT>, FieldT>(m)) {
            return d;
        }
        return try_domain<step_radix2_domain<FieldT>, FieldT>(m);
    };
    if ((domain = radix2_candidates(min_size))) {
        return domain;
    }
    // Sizes 0 and 1 have no split; every candidate refuses them anyway.
    if (min_size >= 2) {
        const uint64_t big = uint64_t(1) << (log2_ceil(min_size) - 1);
        const uint64_t rounded = uint64_t(1) << log2_ceil(min_size - big);
        if ((domain = radix2_candidates(big + rounded))) {
            return domain;
        }
    }
    if ((domain = try_domain<geometric_sequence_domain<FieldT>, FieldT>(min_size))) {
        return domain;
    }
    if ((domain = try_domain<arithmetic_sequence_domain<FieldT>, FieldT>(min_size))) {
        return domain;
    }
    throw DomainSizeException("get_evaluation_domain: no matching domain");
}

}  // namespace libfqfft
