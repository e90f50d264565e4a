#pragma once
// Many multiples k_i * P of one base point: a table of d * 2^(w o) * P for
// every w-bit digit d and window o, so each multiple costs one addition per
// window. Used by the key generator.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <omp.h>

#include "lib_utils/tarvik/utils/region_failure.hpp"
#include "libff/common/stop_checks.hpp"

namespace libsnark {

template<typename T>
struct fixed_base_table {
    uint32_t window = 1;
    std::vector<std::vector<T>> rows;  // rows[o][d] = d * 2^(window * o) * base, affine when not zero
};

// Brings every point that is not at infinity to Z = 1, with one inversion per
// chunk. Throws InterruptError when the stop begins.
template<typename T>
void normalize_points(std::vector<T>& points)
{
    libff::parallel_chunks(static_cast<int64_t>(points.size()), 4096, [&](int64_t begin, int64_t end) {
        std::vector<T> batch;
        std::vector<int64_t> where;
        for (int64_t i = begin; i < end; ++i) {
            if (!points[i].is_zero() && !points[i].is_special()) {
                batch.push_back(points[i]);
                where.push_back(i);
            }
        }
        T::batch_to_special_all_non_zeros(batch);
        for (size_t j = 0; j < batch.size(); ++j) {
            points[where[j]] = batch[j];
        }
    });
}

// Window width that minimises table building plus lookups for `count` multiples.
inline uint32_t fixed_base_window(size_t count, size_t scalar_bits)
{
    uint32_t best = 1;
    double best_cost = -1;
    for (uint32_t w = 1; w <= 20; ++w) {
        const double windows = static_cast<double>((scalar_bits + w - 1) / w);
        const double cost = windows * static_cast<double>(uint64_t(1) << w) + windows * static_cast<double>(count);
        if (best_cost < 0 || cost < best_cost) {
            best_cost = cost;
            best = w;
        }
    }
    return best;
}

// Throws InterruptError when the stop begins.
template<typename T>
fixed_base_table<T> make_fixed_base_table(const T& base, size_t count, size_t scalar_bits)
{
    fixed_base_table<T> table;
    table.window = fixed_base_window(count, scalar_bits);
    const size_t windows = (scalar_bits + table.window - 1) / table.window;
    const size_t digits = size_t(1) << table.window;
    std::vector<T> row_bases(windows);
    T current = base;
    for (size_t o = 0; o < windows; ++o) {
        row_bases[o] = current;
        for (uint32_t i = 0; i < table.window; ++i) {
            current = current.dbl();
        }
    }
    table.rows.resize(windows);
    const int64_t rows = static_cast<int64_t>(windows);
    tarvik::utils::RegionFailure failure;  // a row that gets no memory
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t o = 0; o < rows; ++o) {
        if (failure.failed()) continue;
        failure.run([&] {
            // A row of a large table is millions of additions and hundreds of
            // megabytes, touched as they are filled: the stop is seen in between.
            std::vector<T>& row = table.rows[o];
            row.reserve(digits);
            row.push_back(T::zero());
            for (size_t d = 1; d < digits; ++d) {
                if (d % libff::kStepsPerStopCheck == 0 && tarvik::utils::is_interrupted()) break;
                row.push_back(row[d - 1] + row_bases[o]);
            }
        });
    }
    tarvik::utils::interrupt_point();
    failure.rethrow();
    for (auto& row : table.rows) {
        normalize_points(row);
    }
    return table;
}

template<typename T, typename FieldT>
T fixed_base_multiple(const fixed_base_table<T>& table, const FieldT& scalar)
{
    const auto k = scalar.as_bigint();
    const uint32_t w = table.window;
    T result = T::zero();
    for (size_t o = 0; o < table.rows.size(); ++o) {
        uint32_t digit = 0;
        for (uint32_t b = 0; b < w; ++b) {
            if (k.test_bit(o * w + b)) {
                digit |= 1u << b;
            }
        }
        if (digit != 0) {
            result = result.mixed_add(table.rows[o][digit]);
        }
    }
    return result;
}

// scalars[i] * base for every i, in parallel, normalised. Throws
// InterruptError when the stop begins.
template<typename T, typename FieldT>
std::vector<T> batch_exp(const fixed_base_table<T>& table, const std::vector<FieldT>& scalars)
{
    std::vector<T> result(scalars.size());
    libff::parallel_chunks(static_cast<int64_t>(scalars.size()), 1024, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            result[i] = fixed_base_multiple(table, scalars[i]);
        }
    });
    normalize_points(result);
    return result;
}

}  // namespace libsnark
