// Selection of the four-limb Montgomery product used by Fp_model<4, p>.
#pragma once

#include "libff/algebra/fields/montgomery.hpp"

namespace libff {
namespace mont {

LIBFF_INLINE void mul4(u64* r, const u64* a, const u64* b, const u64* p, u64 inv)
{
    mul4_portable(r, a, b, p, inv);
}

LIBFF_INLINE void sqr4(u64* r, const u64* a, const u64* p, u64 inv)
{
    mul4_portable(r, a, a, p, inv);
}

}  // namespace mont
}  // namespace libff
