#pragma once
// Large transform buffers on transparent huge pages where the kernel offers
// them on request: the transforms read them at strides of pages, and with
// 4 KiB pages nearly every such read also misses the TLB.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace libfqfft {

// v becomes n copies of value; the pages are requested as huge before the
// first touch (a request the kernel may ignore; the contents are the same).
template<typename T>
void assign_on_huge_pages(std::vector<T>& v, size_t n, const T& value)
{
    std::vector<T>().swap(v);
    v.reserve(n);
    const size_t huge = size_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(v.data()) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(v.data() + n)) & ~(huge - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    v.assign(n, value);
}

}  // namespace libfqfft
