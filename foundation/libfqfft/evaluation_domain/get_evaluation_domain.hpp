#pragma once
// The key generator's domain factory: the first domain kind that accepts the
// requested size (for the circuit field, the recursive domain for every power
// of two from 2 to 2^28); DomainSizeException when no kind accepts it.

#include <cstdint>
#include <memory>

#include "libfqfft/evaluation_domain/evaluation_domain.hpp"

namespace libfqfft {

template<typename FieldT>
std::shared_ptr<evaluation_domain<FieldT>> get_evaluation_domain(uint64_t min_size);

}  // namespace libfqfft

#include "libfqfft/evaluation_domain/get_evaluation_domain.tcc"
