#pragma once
// Abstract evaluation domain: the m points w^0 .. w^(m-1) of a field on which
// polynomials are interpolated and evaluated.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace libfqfft {

// One stage of a mixed-radix transform plan: `radix` sub-transforms of
// length `remaining` each are combined into one of length radix * remaining.
struct fft_stage {
    uint32_t radix = 0;
    uint32_t remaining = 0;
};

// Per-call information slot of fft_internal; nothing reads it.
struct Info {
    uint32_t stage = 0;
    uint32_t thread = 0;
};

// State of the recursive transform. Only the recursive domain fills it.
template<typename FieldT>
struct fft_data {
    uint32_t m = 0;
    bool smt = false;
    std::vector<fft_stage> stages;
    std::vector<std::vector<FieldT>> twiddles;          // per stage, from omega
    std::vector<std::vector<FieldT>> inverse_twiddles;  // per stage, from omega^-1
    std::vector<FieldT> scratch;                        // m + 1 elements, output buffer
};

template<typename FieldT>
class evaluation_domain {
public:
    uint64_t m;
    fft_data<FieldT> data;

    explicit evaluation_domain(uint64_t m) : m(m) {}
    // Domains are always owned through a shared_ptr built from the concrete
    // type, so the concrete destructor runs; the destructor is still virtual
    // so that deleting through the base is safe too.
    virtual ~evaluation_domain() = default;

    virtual FieldT get_domain_element(uint64_t idx) = 0;
    virtual void FFT(std::vector<FieldT>& a) = 0;
    virtual void iFFT(std::vector<FieldT>& a) = 0;
    // Inverse transform without the 1/m factor.
    virtual void fft_internal(std::vector<FieldT>& a, std::vector<std::vector<Info>>& info) = 0;
    virtual void cosetFFT(std::vector<FieldT>& a, const FieldT& g) = 0;
    virtual void icosetFFT(std::vector<FieldT>& a, const FieldT& g) = 0;
    virtual std::vector<FieldT> evaluate_all_lagrange_polynomials(const FieldT& t) = 0;
    virtual FieldT compute_vanishing_polynomial(const FieldT& t) = 0;
    virtual void add_poly_Z(const FieldT& coeff, std::vector<FieldT>& H) = 0;
    virtual void divide_by_Z_on_coset(std::vector<FieldT>& P) = 0;
};

}  // namespace libfqfft
