/*
 * Fills a buffer with len bytes from getrandom. Short reads continue from where they stopped,
 * EINTR retries, and any other failure throws std::runtime_error.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>

#include "libff/algebra/fields/bigint.hpp"

namespace libff {

void random_bytes(void* out, size_t len)
{
    auto* p = static_cast<unsigned char*>(out);
    while (len > 0) {
        const ssize_t got = getrandom(p, len, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("random_bytes: getrandom failed");
        }
        p += got;
        len -= size_t(got);
    }
}

}  // namespace libff
