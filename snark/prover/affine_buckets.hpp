#pragma once
// Buckets of one multi-exponentiation window, kept in affine form and filled
// with batched affine additions: the denominators of up to `batch` pending
// additions share one field inversion, so an addition costs about six field
// products instead of the eleven of a mixed Jacobian addition. A point whose
// bucket already waits in the current batch goes to a Jacobian overflow
// bucket of the same digit instead (repeated digits stay cheap).
//
// Input points must be affine (Z = 1) or at infinity; others go to overflow.
// A point may be added negated (signed digits): only its y changes sign.
// One object serves several windows in turn (reset), so a thread allocates
// its buckets once per sum.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "snark/curve/mcl_bn128_fq2.hpp"

namespace libff {

// Inverts many field elements with one field inversion (prefix products);
// zeros stay zero.
template<typename F>
class batch_inverter {
public:
    void invert_nonzero(F* values, size_t count)
    {
        prefix_.resize(std::max(prefix_.size(), count));
        F acc = F::one();
        for (size_t j = 0; j < count; ++j) {
            prefix_[j] = acc;
            if (!values[j].is_zero()) {
                acc = acc * values[j];
            }
        }
        acc = acc.inverse();
        for (size_t j = count; j-- > 0;) {
            if (values[j].is_zero()) {
                continue;
            }
            const F inverse = acc * prefix_[j];
            acc = acc * values[j];
            values[j] = inverse;
        }
    }

private:
    std::vector<F> prefix_;
};

// In Fq2 = Fq[u]/(u^2 + 1), 1/(a + bu) = (a - bu)/(a^2 + b^2): the prefix
// products run over the norms in Fq, a third of the cost of Fq2 products.
template<>
class batch_inverter<mcl_bn128_Fq2> {
public:
    void invert_nonzero(mcl_bn128_Fq2* values, size_t count)
    {
        norms_.resize(std::max(norms_.size(), count));
        for (size_t j = 0; j < count; ++j) {
            norms_[j] = values[j].c0.squared() + values[j].c1.squared();
        }
        inner_.invert_nonzero(norms_.data(), count);
        for (size_t j = 0; j < count; ++j) {
            values[j] = mcl_bn128_Fq2(values[j].c0 * norms_[j], -(values[j].c1 * norms_[j]));
        }
    }

private:
    std::vector<mcl_bn128_Fq> norms_;
    batch_inverter<mcl_bn128_Fq> inner_;
};

template<typename T>
class affine_buckets {
public:
    using F = decltype(T().pt.X);

    explicit affine_buckets(size_t count)
        : xy_(count), filled_(count, 0), stamp_(count, 0), overflowed_(count, 0)
    {
        pending_bucket_.reserve(kBatch);
        pending_point_.reserve(kBatch);
        denominators_.resize(kBatch);
    }

    size_t size() const { return filled_.size(); }

    // Empties every bucket (after finish).
    void reset()
    {
        std::fill(filled_.begin(), filled_.end(), 0);
        if (!overflow_.empty()) {
            std::fill(overflowed_.begin(), overflowed_.end(), 0);
        }
    }

    // Adds point, or -point when negate is set, to the bucket of digit.
    void add(uint32_t digit, const T& point, bool negate = false)
    {
        if (point.is_zero()) {
            return;
        }
        if (!point.is_special() || stamp_[digit] == batch_id_) {
            if (overflow_.empty()) {
                overflow_.resize(filled_.size());  // only when some digit repeats within a batch
            }
            const T signed_point = negate ? -point : point;
            overflow_[digit] = overflowed_[digit] ? overflow_[digit].mixed_add(signed_point) : signed_point;
            overflowed_[digit] = 1;
            return;
        }
        if (!filled_[digit]) {
            xy_[digit].x = point.pt.X;
            xy_[digit].y = negate ? -point.pt.Y : point.pt.Y;
            filled_[digit] = 1;
            return;
        }
        stamp_[digit] = batch_id_;
        pending_bucket_.push_back(digit | (negate ? kNegated : 0u));
        pending_point_.push_back(&point);
        if (pending_bucket_.size() == kBatch) {
            flush();
        }
    }

    void prefetch(uint32_t digit) const
    {
        __builtin_prefetch(&xy_[digit], 1, 3);
    }

    // Completes the pending additions; then bucket(j) is final.
    void finish() { flush(); }

    bool empty(uint32_t digit) const { return !filled_[digit] && !overflowed_[digit]; }

    // The bucket as a point (affine part plus overflow).
    T bucket(uint32_t digit) const
    {
        T result = T::zero();
        if (filled_[digit]) {
            result.pt.X = xy_[digit].x;
            result.pt.Y = xy_[digit].y;
            result.pt.Z = F::one();
        }
        if (overflowed_[digit]) {
            result = overflow_[digit].mixed_add(result);
        }
        return result;
    }

private:
    static constexpr size_t kBatch = 512;
    static constexpr uint32_t kNegated = 0x80000000u;  // flag in a pending bucket index

    void flush()
    {
        const size_t count = pending_bucket_.size();
        if (count == 0) {
            ++batch_id_;
            return;
        }
        // Denominators: x2 - x1, or 2 y for a doubling; 0 marks a cancellation.
        for (size_t j = 0; j < count; ++j) {
            const uint32_t d = pending_bucket_[j] & ~kNegated;
            const T& p = *pending_point_[j];
            F den = p.pt.X - xy_[d].x;
            if (den.is_zero()) {
                const F py = (pending_bucket_[j] & kNegated) ? -p.pt.Y : p.pt.Y;
                den = (py == xy_[d].y) ? xy_[d].y + xy_[d].y : F::zero();
            }
            denominators_[j] = den;
        }
        inverter_.invert_nonzero(denominators_.data(), count);
        for (size_t j = 0; j < count; ++j) {
            const F& inv = denominators_[j];
            const uint32_t d = pending_bucket_[j] & ~kNegated;
            if (inv.is_zero()) {
                filled_[d] = 0;  // P + (-P)
                continue;
            }
            const T& p = *pending_point_[j];
            F lambda;
            if (p.pt.X == xy_[d].x) {
                const F xx = xy_[d].x.squared();
                lambda = (xx + xx + xx) * inv;
            } else if (pending_bucket_[j] & kNegated) {
                lambda = -(p.pt.Y + xy_[d].y) * inv;
            } else {
                lambda = (p.pt.Y - xy_[d].y) * inv;
            }
            const F x3 = lambda.squared() - xy_[d].x - p.pt.X;
            xy_[d].y = lambda * (xy_[d].x - x3) - xy_[d].y;
            xy_[d].x = x3;
        }
        pending_bucket_.clear();
        pending_point_.clear();
        ++batch_id_;
    }

    // x and y side by side: a G1 bucket is exactly one cache line.
    struct alignas(64) affine_xy {
        F x, y;
    };
    std::vector<affine_xy> xy_;
    std::vector<uint8_t> filled_;
    std::vector<uint32_t> stamp_;  // batch in which the bucket last took a pending addition
    std::vector<T> overflow_;  // allocated on first use
    std::vector<uint8_t> overflowed_;
    uint32_t batch_id_ = 1;
    std::vector<uint32_t> pending_bucket_;
    std::vector<const T*> pending_point_;
    std::vector<F> denominators_;
    batch_inverter<F> inverter_;
};

}  // namespace libff
