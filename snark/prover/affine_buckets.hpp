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

    // sum over j >= 1 of j * bucket(j); empties the buckets. Wide windows
    // run the sum as kSegments running sums side by side, so that their
    // additions stay affine and share one inversion per step.
    T weighted_total()
    {
        finish();
        const size_t top = size() - 1;
        T result = T::zero();
        if (top % kSegments != 0 || top / kSegments < 8) {
            result = jacobian_weighted_total();
        } else {
            fold_overflow();
            result = segmented_weighted_total(top / kSegments);
        }
        reset();
        return result;
    }

private:
    static constexpr size_t kBatch = 512;
    static constexpr uint32_t kNegated = 0x80000000u;  // flag in a pending bucket index

    static constexpr size_t kSegments = 256;

    // Small windows: one running sum in Jacobian form. S only changes at
    // filled buckets, so between two filled buckets j > j' it is added
    // (j - j') times at once.
    T jacobian_weighted_total() const
    {
        T running = T::zero();
        T result = T::zero();
        size_t j = size() - 1;
        while (j >= 1 && empty(j)) {
            --j;
        }
        while (j >= 1) {
            running = running.mixed_add(bucket(j));
            size_t next = j - 1;
            while (next >= 1 && empty(next)) {
                --next;
            }
            result = result + times(running, j - next);
            j = next;
        }
        return result;
    }

    // Segment s holds buckets s L + 1 .. (s + 1) L. Its running sum R_s over
    // the buckets from the top and the sum A_s of R_s after each step give
    // sum_j j bucket(j) = sum_s A_s + L sum_s s R_s.
    T segmented_weighted_total(size_t length)
    {
        running_.assign(kSegments, affine_xy{});
        running_filled_.assign(kSegments, 0);
        weighted_.assign(kSegments, affine_xy{});
        weighted_filled_.assign(kSegments, 0);
        for (size_t t = 0; t < length; ++t) {
            ops_.clear();
            for (size_t s = 0; s < kSegments; ++s) {
                const size_t j = (s + 1) * length - t;
                if (filled_[j]) {
                    ops_.push_back(affine_op{&running_[s], &running_filled_[s], &xy_[j]});
                }
            }
            add_batch();
            ops_.clear();
            for (size_t s = 0; s < kSegments; ++s) {
                if (running_filled_[s]) {
                    ops_.push_back(affine_op{&weighted_[s], &weighted_filled_[s], &running_[s]});
                }
            }
            add_batch();
        }
        T direct = T::zero();
        T running = T::zero();
        T scaled = T::zero();
        for (size_t s = kSegments; s-- > 0;) {
            if (weighted_filled_[s]) {
                direct = direct.mixed_add(as_point(weighted_[s]));
            }
            if (s == 0) {
                break;
            }
            if (running_filled_[s]) {
                running = running.mixed_add(as_point(running_[s]));
            }
            scaled = scaled + running;
        }
        for (size_t bit = length; bit > 1; bit >>= 1) {
            scaled = scaled.dbl();  // length is a power of two
        }
        return direct + scaled;
    }

    // Moves the Jacobian overflow sums into the affine buckets: their Z
    // share one inversion, then one batched affine addition.
    void fold_overflow()
    {
        if (overflow_.empty()) {
            return;
        }
        folded_.clear();
        zs_.clear();
        for (size_t j = 0; j < overflow_.size(); ++j) {
            if (overflowed_[j] && !overflow_[j].is_zero()) {
                folded_.push_back(static_cast<uint32_t>(j));
                zs_.push_back(overflow_[j].pt.Z);
            }
            overflowed_[j] = 0;
        }
        inverter_.invert_nonzero(zs_.data(), zs_.size());
        extra_.resize(folded_.size());
        ops_.clear();
        for (size_t i = 0; i < folded_.size(); ++i) {
            const T& p = overflow_[folded_[i]];
            const F zz = zs_[i].squared();
            extra_[i].x = p.pt.X * zz;
            extra_[i].y = p.pt.Y * (zz * zs_[i]);
            ops_.push_back(affine_op{&xy_[folded_[i]], &filled_[folded_[i]], &extra_[i]});
        }
        add_batch();
    }

    struct affine_xy;
    struct affine_op {
        affine_xy* acc;
        uint8_t* acc_filled;
        const affine_xy* add;
    };

    // *acc += *add for every op (distinct accumulators), with one inversion.
    void add_batch()
    {
        size_t count = 0;
        for (const affine_op& op : ops_) {
            if (!*op.acc_filled) {
                *op.acc = *op.add;
                *op.acc_filled = 1;
                continue;
            }
            F den = op.add->x - op.acc->x;
            bool doubling = false;
            if (den.is_zero()) {
                if (op.add->y != op.acc->y || op.acc->y.is_zero()) {
                    *op.acc_filled = 0;  // P + (-P)
                    continue;
                }
                den = op.acc->y + op.acc->y;
                doubling = true;
            }
            if (count == batch_ops_.size()) {
                batch_ops_.emplace_back();
                batch_doubling_.emplace_back();
            }
            batch_ops_[count] = op;
            batch_doubling_[count] = doubling;
            if (denominators_.size() <= count) {
                denominators_.resize(count + 1);
            }
            denominators_[count++] = den;
        }
        inverter_.invert_nonzero(denominators_.data(), count);
        for (size_t i = 0; i < count; ++i) {
            affine_xy& acc = *batch_ops_[i].acc;
            const affine_xy& add = *batch_ops_[i].add;
            F lambda;
            if (batch_doubling_[i]) {
                const F xx = acc.x.squared();
                lambda = (xx + xx + xx) * denominators_[i];
            } else {
                lambda = (add.y - acc.y) * denominators_[i];
            }
            const F x3 = lambda.squared() - acc.x - add.x;
            acc.y = lambda * (acc.x - x3) - acc.y;
            acc.x = x3;
        }
    }

    // k P for k >= 1 by double-and-add.
    static T times(const T& p, size_t k)
    {
        T result = p;
        for (int bit = 62 - __builtin_clzll(k); bit >= 0; --bit) {
            result = result.dbl();
            if ((k >> bit) & 1) {
                result = result + p;
            }
        }
        return result;
    }

    static T as_point(const affine_xy& p)
    {
        T result;
        result.pt.X = p.x;
        result.pt.Y = p.y;
        result.pt.Z = F::one();
        return result;
    }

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
    // Scratch of the weighted total.
    std::vector<affine_xy> running_, weighted_, extra_;
    std::vector<uint8_t> running_filled_, weighted_filled_;
    std::vector<uint32_t> folded_;
    std::vector<F> zs_;
    std::vector<affine_op> ops_, batch_ops_;
    std::vector<uint8_t> batch_doubling_;
};

}  // namespace libff
