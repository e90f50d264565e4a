#pragma once

#include <exception>

#include "libfqfft/evaluation_domain/domains/basic_radix2_domain.hpp"
#include "libfqfft/tools/exceptions.hpp"
#include "snark/fft/recursive_domain.hpp"
#include "snark/prover/config.hpp"

namespace libfqfft {

// Only power-of-two domains are built in this system (the QAP sizes are
// always powers of two), so the recursive domain is tried first, then the
// basic radix-2 domain.
template<typename FieldT>
std::shared_ptr<evaluation_domain<FieldT>> get_evaluation_domain(uint64_t min_size)
{
    try {
        return std::make_shared<recursive_domain<FieldT>>(min_size, libsnark::Config());
    } catch (const std::exception&) {
    }
    try {
        return std::make_shared<basic_radix2_domain<FieldT>>(min_size);
    } catch (const std::exception&) {
    }
    throw DomainSizeException("get_evaluation_domain: no matching domain");
}

}  // namespace libfqfft
