/*
 * Compiles recursive_domain for FieldT once, for the header's extern template declaration.
 */
#include "snark/fft/recursive_domain.hpp"

namespace libfqfft {
template class recursive_domain<ethsnarks::FieldT>;
}
