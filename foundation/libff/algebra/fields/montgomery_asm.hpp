// Selection of the four-limb Montgomery product used by Fp_model<4, p>:
// mulx/adcx/adox (two independent carry chains) when the target has BMI2 and
// ADX, else the portable unsigned __int128 form. Both need p < 2^254.
#pragma once

#include <cstddef>

#include "libff/algebra/fields/montgomery.hpp"

namespace libff {
namespace mont {

#if defined(__x86_64__) && defined(__BMI2__) && defined(__ADX__) && !defined(LIBFF_PORTABLE_MONTGOMERY)
// Defined only in this branch, so a preprocessor test on it tells whether the register-level
// versions below or the portable forwards at the end were compiled.
#define LIBFF_MONTGOMERY_ADX 1

// One reduction round of CIOS: m = t0 * inv; t = (t + m * p) / 2^64, with the
// spare carry word A folded into the top limb.
#define LIBFF_MONT_REDUCE                          \
    "movq %[t0], %%rdx\n\t"                        \
    "imulq %[inv], %%rdx\n\t"                      \
    "xorl %%eax, %%eax\n\t"                        \
    "mulxq 0(%[p]), %%rax, %[hi]\n\t"              \
    "adcxq %[t0], %%rax\n\t"                       \
    "movq %[hi], %[t0]\n\t"                        \
    "adcxq %[t1], %[t0]\n\t"                       \
    "mulxq 8(%[p]), %%rax, %[t1]\n\t"              \
    "adoxq %%rax, %[t0]\n\t"                       \
    "adcxq %[t2], %[t1]\n\t"                       \
    "mulxq 16(%[p]), %%rax, %[t2]\n\t"             \
    "adoxq %%rax, %[t1]\n\t"                       \
    "adcxq %[t3], %[t2]\n\t"                       \
    "mulxq 24(%[p]), %%rax, %[t3]\n\t"             \
    "adoxq %%rax, %[t2]\n\t"                       \
    "movl $0, %%eax\n\t"                           \
    "adcxq %%rax, %[t3]\n\t"                       \
    "adoxq %[A], %[t3]\n\t"

// Writes four limbs, least significant first. Every asm block that ends in store4 has read all its
// inputs before store4 runs, so r may be the same array as an input.
LIBFF_INLINE void store4(u64* r, u64 x0, u64 x1, u64 x2, u64 x3)
{
    r[0] = x0;
    r[1] = x1;
    r[2] = x2;
    r[3] = x3;
}

// One round of the product, state (U0..U4) = t + a * b[k-1] with U0 final:
// m = U0 * inv, then t' = (t + m p) / 2^64 + a * b[k] in (U1, U2, U3, U4, U0).
// The low word of m * p is never formed: U0 + lo(m p0) is 0 or 2^64, so its
// carry is (U0 != 0), added to U1 before m is known. Likewise a * b[k] is
// added first, so after m only two additions stand between rounds.
#define LIBFF_MUL_ROUND_TAIL(OFF, U0, U1, U2, U3, U4)      \
    "movq " OFF "(%[b]), %%rdx\n\t"                        \
    "xorl %%eax, %%eax\n\t"                                \
    "adcxq %[lo], %[" U1 "]\n\t"                           \
    "mulxq 0(%[a]), %[lo], %[hi]\n\t"                      \
    "adoxq %[lo], %[" U1 "]\n\t"                           \
    "adcxq %[hi], %[" U2 "]\n\t"                           \
    "mulxq 8(%[a]), %[lo], %[hi]\n\t"                      \
    "adoxq %[lo], %[" U2 "]\n\t"                           \
    "adcxq %[hi], %[" U3 "]\n\t"                           \
    "mulxq 16(%[a]), %[lo], %[hi]\n\t"                     \
    "adoxq %[lo], %[" U3 "]\n\t"                           \
    "adcxq %[hi], %[" U4 "]\n\t"                           \
    "mulxq 24(%[a]), %[lo], %[" U0 "]\n\t"                 \
    "adoxq %[lo], %[" U4 "]\n\t"                           \
    "adcxq %%rax, %[" U0 "]\n\t"                           \
    "adoxq %%rax, %[" U0 "]\n\t"                           \
    "movq %[m], %%rdx\n\t"                                 \
    "xorl %%eax, %%eax\n\t"                                \
    "mulxq 0(%[p]), %[lo], %[hi]\n\t"                      \
    "adcxq %[hi], %[" U1 "]\n\t"                           \
    "mulxq 8(%[p]), %[lo], %[hi]\n\t"                      \
    "adoxq %[lo], %[" U1 "]\n\t"                           \
    "adcxq %[hi], %[" U2 "]\n\t"                           \
    "mulxq 16(%[p]), %[lo], %[hi]\n\t"                     \
    "adoxq %[lo], %[" U2 "]\n\t"                           \
    "adcxq %[hi], %[" U3 "]\n\t"                           \
    "mulxq 24(%[p]), %[lo], %[hi]\n\t"                     \
    "adoxq %[lo], %[" U3 "]\n\t"                           \
    "adcxq %[hi], %[" U4 "]\n\t"                           \
    "adoxq %%rax, %[" U4 "]\n\t"                           \
    "adcxq %%rax, %[" U0 "]\n\t"                           \
    "adoxq %%rax, %[" U0 "]\n\t"

// lo = (U0 != 0), the carry of U0 + lo(m p0).
#define LIBFF_MUL_CARRY(U0)                                \
    "xorl %k[lo], %k[lo]\n\t"                              \
    "testq %[" U0 "], %[" U0 "]\n\t"                       \
    "setnz %b[lo]\n\t"

// A full round, used for b[2] and b[3]. It forms m from U0, the word the previous round finished,
// then takes the carry of U0 + lo(m p0) before the tail. The first round skips this because the
// prologue computes its m ahead of time.
#define LIBFF_MUL_ROUND(OFF, U0, U1, U2, U3, U4)           \
    "movq %[" U0 "], %[m]\n\t"                             \
    "imulq %[inv], %[m]\n\t"                               \
    LIBFF_MUL_CARRY(U0)                                    \
    LIBFF_MUL_ROUND_TAIL(OFF, U0, U1, U2, U3, U4)

// Four-limb Montgomery product for p < 2^254, all in registers. Needs only
// 13 registers, so it inlines into large callers.
LIBFF_INLINE void mul4_adx(u64* r, const u64* a, const u64* b, const u64* p, u64 inv)
{
    // u0..u4 form a five-word window whose names rotate by one each round, as the argument lists
    // show, so no limb is moved between rounds. lo and hi are mulx scratch, and m holds the
    // current reduction multiplier. The limbs casts give the asm memory inputs that cover all four
    // limbs of a, b and p, so the compiler cannot move stores to them past the asm. The prologue
    // puts a * b0 into u0..u4 on the CF chain alone.
    u64 u0, u1, u2, u3, u4, lo, hi, m;
    using limbs = const u64(*)[4];
    // the first m is a0 * (b0 * inv): it does not wait for the product a0 * b0
    asm("movq 0(%[b]), %[m]\n\t"
        "imulq %[inv], %[m]\n\t"
        "imulq 0(%[a]), %[m]\n\t"
        "movq 0(%[b]), %%rdx\n\t"
        "xorl %%eax, %%eax\n\t"
        "mulxq 0(%[a]), %[u0], %[u1]\n\t"
        "mulxq 8(%[a]), %[lo], %[u2]\n\t"
        "adcxq %[lo], %[u1]\n\t"
        "mulxq 16(%[a]), %[lo], %[u3]\n\t"
        "adcxq %[lo], %[u2]\n\t"
        "mulxq 24(%[a]), %[lo], %[u4]\n\t"
        "adcxq %[lo], %[u3]\n\t"
        "adcxq %%rax, %[u4]\n\t"
        LIBFF_MUL_CARRY("u0")
        LIBFF_MUL_ROUND_TAIL("8", "u0", "u1", "u2", "u3", "u4")
        LIBFF_MUL_ROUND("16", "u1", "u2", "u3", "u4", "u0")
        LIBFF_MUL_ROUND("24", "u2", "u3", "u4", "u0", "u1")
        // last reduction: t = (u4 u0 u1 u2) + (u3 != 0) + (m p >> 64)
        "movq %[u3], %%rdx\n\t"
        "imulq %[inv], %%rdx\n\t"
        LIBFF_MUL_CARRY("u3")
        "addq %[lo], %[u4]\n\t"
        "adcq $0, %[u0]\n\t"
        "adcq $0, %[u1]\n\t"
        "adcq $0, %[u2]\n\t"
        "xorl %%eax, %%eax\n\t"
        "mulxq 0(%[p]), %[lo], %[hi]\n\t"
        "adcxq %[hi], %[u4]\n\t"
        "mulxq 8(%[p]), %[lo], %[hi]\n\t"
        "adoxq %[lo], %[u4]\n\t"
        "adcxq %[hi], %[u0]\n\t"
        "mulxq 16(%[p]), %[lo], %[hi]\n\t"
        "adoxq %[lo], %[u0]\n\t"
        "adcxq %[hi], %[u1]\n\t"
        "mulxq 24(%[p]), %[lo], %[hi]\n\t"
        "adoxq %[lo], %[u1]\n\t"
        "adcxq %[hi], %[u2]\n\t"
        "adoxq %%rax, %[u2]\n\t"
        // t < 2p: one conditional subtraction
        "movq %[u4], %[lo]\n\t"
        "movq %[u0], %[hi]\n\t"
        "movq %[u1], %[u3]\n\t"
        "movq %[u2], %[m]\n\t"
        "subq 0(%[p]), %[lo]\n\t"
        "sbbq 8(%[p]), %[hi]\n\t"
        "sbbq 16(%[p]), %[u3]\n\t"
        "sbbq 24(%[p]), %[m]\n\t"
        "cmovcq %[u4], %[lo]\n\t"
        "cmovcq %[u0], %[hi]\n\t"
        "cmovcq %[u1], %[u3]\n\t"
        "cmovcq %[u2], %[m]\n\t"
        : [u0] "=&r"(u0), [u1] "=&r"(u1), [u2] "=&r"(u2), [u3] "=&r"(u3), [u4] "=&r"(u4), [lo] "=&r"(lo),
          [hi] "=&r"(hi), [m] "=&r"(m)
        : [a] "r"(a), [b] "r"(b), [p] "r"(p), [inv] "m"(inv), "m"(*(limbs)a), "m"(*(limbs)b), "m"(*(limbs)p)
        : "rax", "rdx", "cc");
    // The reduced limbs end in lo, hi, u3 and m, which the last block reuses as scratch. A borrow
    // from subtracting p means t < p, and cmovc then takes back the copy in u4, u0, u1, u2.
    // Example: t = p + 5 gives 5 with no borrow and is kept; t = 5 borrows, so 5 is restored.
    store4(r, lo, hi, u3, m);
}
#undef LIBFF_MUL_ROUND
#undef LIBFF_MUL_ROUND_TAIL
#undef LIBFF_MUL_CARRY

// One Montgomery round on the low window (W0..W3): m = W0 * inv, then
// (W1, W2, W3, W0) = (W + m p) / 2^64, which stays below 2^192 + p.
#define LIBFF_SQR_REDUCE(W0, W1, W2, W3)                   \
    "movq %[" W0 "], %%rdx\n\t"                            \
    "imulq %[inv], %%rdx\n\t"                              \
    "xorl %%eax, %%eax\n\t"                                \
    "mulxq 0(%[p]), %%rax, %[hi]\n\t"                      \
    "adcxq %[" W0 "], %%rax\n\t"                           \
    "adcxq %[hi], %[" W1 "]\n\t"                           \
    "mulxq 8(%[p]), %%rax, %[hi]\n\t"                      \
    "adoxq %%rax, %[" W1 "]\n\t"                           \
    "adcxq %[hi], %[" W2 "]\n\t"                           \
    "mulxq 16(%[p]), %%rax, %[hi]\n\t"                     \
    "adoxq %%rax, %[" W2 "]\n\t"                           \
    "adcxq %[hi], %[" W3 "]\n\t"                           \
    "mulxq 24(%[p]), %%rax, %[" W0 "]\n\t"                 \
    "adoxq %%rax, %[" W3 "]\n\t"                           \
    "movl $0, %%eax\n\t"                                   \
    "adcxq %%rax, %[" W0 "]\n\t"                           \
    "adoxq %%rax, %[" W0 "]\n\t"

// The 512-bit square of a into t0..t7: the six cross products once, doubled,
// plus the four squares (ten mulx instead of sixteen).
#define LIBFF_SQR_PRODUCT                                  \
    "movq 0(%[a]), %%rdx\n\t"                              \
    "xorl %%eax, %%eax\n\t"                                \
    "mulxq 8(%[a]), %[t1], %[t2]\n\t"                      \
    "mulxq 16(%[a]), %%rax, %[t3]\n\t"                     \
    "adcxq %%rax, %[t2]\n\t"                               \
    "mulxq 24(%[a]), %%rax, %[t4]\n\t"                     \
    "adcxq %%rax, %[t3]\n\t"                               \
    "movq 8(%[a]), %%rdx\n\t"                              \
    "mulxq 24(%[a]), %%rax, %[t5]\n\t"                     \
    "adcxq %%rax, %[t4]\n\t"                               \
    "movl $0, %%eax\n\t"                                   \
    "adcxq %%rax, %[t5]\n\t"                               \
    "mulxq 16(%[a]), %%rax, %[hi]\n\t"                     \
    "adoxq %%rax, %[t3]\n\t"                               \
    "adoxq %[hi], %[t4]\n\t"                               \
    "movq 16(%[a]), %%rdx\n\t"                             \
    "mulxq 24(%[a]), %%rax, %[t6]\n\t"                     \
    "adoxq %%rax, %[t5]\n\t"                               \
    "movl $0, %%eax\n\t"                                   \
    "adoxq %%rax, %[t6]\n\t"                               \
    "xorl %%eax, %%eax\n\t"                                \
    "movq 0(%[a]), %%rdx\n\t"                              \
    "mulxq %%rdx, %[t0], %%rax\n\t"                        \
    "adcxq %[t1], %[t1]\n\t"                               \
    "adoxq %%rax, %[t1]\n\t"                               \
    "movq 8(%[a]), %%rdx\n\t"                              \
    "mulxq %%rdx, %%rax, %[hi]\n\t"                        \
    "adcxq %[t2], %[t2]\n\t"                               \
    "adoxq %%rax, %[t2]\n\t"                               \
    "adcxq %[t3], %[t3]\n\t"                               \
    "adoxq %[hi], %[t3]\n\t"                               \
    "movq 16(%[a]), %%rdx\n\t"                             \
    "mulxq %%rdx, %%rax, %[hi]\n\t"                        \
    "adcxq %[t4], %[t4]\n\t"                               \
    "adoxq %%rax, %[t4]\n\t"                               \
    "adcxq %[t5], %[t5]\n\t"                               \
    "adoxq %[hi], %[t5]\n\t"                               \
    "movq 24(%[a]), %%rdx\n\t"                             \
    "mulxq %%rdx, %%rax, %[t7]\n\t"                        \
    "adcxq %[t6], %[t6]\n\t"                               \
    "adoxq %%rax, %[t6]\n\t"                               \
    "movl $0, %%eax\n\t"                                   \
    "adcxq %%rax, %[t7]\n\t"                               \
    "adoxq %%rax, %[t7]\n\t"

// Four-limb Montgomery square for p < 2^254: the 512-bit square, four rounds
// on its low half (result at most p), plus the high half (below p), then one
// conditional subtraction.
LIBFF_INLINE void sqr4_adx(u64* r, const u64* a, const u64* p, u64 inv)
{
    // t0..t7 receive the 512-bit square, least significant first. hi is scratch shared by the
    // product and the reduction rounds.
    u64 t0, t1, t2, t3, t4, t5, t6, t7, hi;
    using limbs = const u64(*)[4];
    // Each LIBFF_SQR_REDUCE leaves its result one name higher. After four rounds with rotated
    // arguments, the reduced low half L' = (L + M p)/2^256 is back in t0..t3 in order. Adding the
    // high half H in t4..t7 is the same as reducing the whole value, since (L + H 2^256 + M
    // p)/2^256 = L' + H. For a < p, L' ≤ p and H < p^2/2^256 < p. So the sum is below 2p < 2^255,
    // the add cannot carry out, and one subtraction of p, undone by cmovc on a borrow, finishes.
    asm(LIBFF_SQR_PRODUCT
        LIBFF_SQR_REDUCE("t0", "t1", "t2", "t3")
        LIBFF_SQR_REDUCE("t1", "t2", "t3", "t0")
        LIBFF_SQR_REDUCE("t2", "t3", "t0", "t1")
        LIBFF_SQR_REDUCE("t3", "t0", "t1", "t2")
        "addq %[t0], %[t4]\n\t"
        "adcq %[t1], %[t5]\n\t"
        "adcq %[t2], %[t6]\n\t"
        "adcq %[t3], %[t7]\n\t"
        "movq %[t4], %[t0]\n\t"
        "movq %[t5], %[t1]\n\t"
        "movq %[t6], %[t2]\n\t"
        "movq %[t7], %[t3]\n\t"
        "subq 0(%[p]), %[t4]\n\t"
        "sbbq 8(%[p]), %[t5]\n\t"
        "sbbq 16(%[p]), %[t6]\n\t"
        "sbbq 24(%[p]), %[t7]\n\t"
        "cmovcq %[t0], %[t4]\n\t"
        "cmovcq %[t1], %[t5]\n\t"
        "cmovcq %[t2], %[t6]\n\t"
        "cmovcq %[t3], %[t7]\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [hi] "=&r"(hi)
        : [a] "r"(a), [p] "r"(p), [inv] "m"(inv), "m"(*(limbs)a), "m"(*(limbs)p)
        : "rax", "rdx", "cc");
    store4(r, t4, t5, t6, t7);
}

// out[0..7] = a^2 (no reduction).
LIBFF_INLINE void sqr_raw4_adx(u64* out, const u64* a)
{
    // These are the names LIBFF_SQR_PRODUCT writes. hi is scratch the macro needs.
    u64 t0, t1, t2, t3, t4, t5, t6, t7, hi;
    // The macro first sums the six cross products a_i a_j (i < j) into t1..t6 on both carry
    // chains. It then doubles t1..t6 with adcx x, x, a one-bit left shift carried across limbs,
    // while adox adds each square a_i^2 at its even position.
    asm(LIBFF_SQR_PRODUCT
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [hi] "=&r"(hi)
        : [a] "r"(a), "m"(*(const u64(*)[4])a)
        : "rax", "rdx", "cc");
    // All reads of a ended inside the asm, so out may start at a.
    out[0] = t0;
    out[1] = t1;
    out[2] = t2;
    out[3] = t3;
    out[4] = t4;
    out[5] = t5;
    out[6] = t6;
    out[7] = t7;
}
#undef LIBFF_SQR_PRODUCT
#undef LIBFF_SQR_REDUCE


// Row k of the schoolbook product: (x0..x3, x4) += a * b[k]; x0 is then final.
#define LIBFF_RAW_ROW(OFF, x0, x1, x2, x3, x4)             \
    "movq " OFF "(%[b]), %%rdx\n\t"                        \
    "xorl %%eax, %%eax\n\t"                                \
    "mulxq 0(%[a]), %%rax, %[hi]\n\t"                      \
    "adoxq %%rax, %[" x0 "]\n\t"                           \
    "adcxq %[hi], %[" x1 "]\n\t"                           \
    "mulxq 8(%[a]), %%rax, %[hi]\n\t"                      \
    "adoxq %%rax, %[" x1 "]\n\t"                           \
    "adcxq %[hi], %[" x2 "]\n\t"                           \
    "mulxq 16(%[a]), %%rax, %[hi]\n\t"                     \
    "adoxq %%rax, %[" x2 "]\n\t"                           \
    "adcxq %[hi], %[" x3 "]\n\t"                           \
    "mulxq 24(%[a]), %%rax, %[" x4 "]\n\t"                 \
    "adoxq %%rax, %[" x3 "]\n\t"                           \
    "movl $0, %%eax\n\t"                                   \
    "adcxq %%rax, %[" x4 "]\n\t"                           \
    "adoxq %%rax, %[" x4 "]\n\t"                           \
    "movq %[" x0 "], " OFF "(%[out])\n\t"

// r = a + b without reduction (the caller knows it fits four limbs).
LIBFF_INLINE void add_raw4_asm(u64* r, const u64* a, const u64* b)
{
    // The carry out of the top limb is dropped, so a + b must be below 2^256. In fp2_mul_lazy the
    // inputs lie below p < 2^254, so their sums lie below 2^255.
    u64 t0 = a[0], t1 = a[1], t2 = a[2], t3 = a[3];
    asm("addq 0(%[b]), %[t0]\n\t"
        "adcq 8(%[b]), %[t1]\n\t"
        "adcq 16(%[b]), %[t2]\n\t"
        "adcq 24(%[b]), %[t3]\n\t"
        : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3)
        : [b] "r"(b), "m"(*(const u64(*)[4])b)
        : "cc");
    r[0] = t0;
    r[1] = t1;
    r[2] = t2;
    r[3] = t3;
}

// out[0..7] = a * b (no reduction).
LIBFF_INLINE void mul_raw4_adx(u64* out, const u64* a, const u64* b)
{
    using limbs = const u64(*)[4];
    // r0..r4 are a five-word window that LIBFF_RAW_ROW's arguments rotate, and hi is scratch. Each
    // row stores its finished low word straight to out[k]. So out must not overlap a or b:
    // out[0..2] are written while b[3] and all of a are still being read.
    u64 r0, r1, r2, r3, r4, hi;
    // Row 0 is a * b0 alone, so each high word needs only the next low word added, on the OF
    // chain. Later rows add low words on OF and high words on CF, so the two chains run side by
    // side. After the last row the top words go out from r4, r0, r1, r2, in that order.
    asm("movq 0(%[b]), %%rdx\n\t"
        "xorl %%eax, %%eax\n\t"
        "mulxq 0(%[a]), %[r0], %[r1]\n\t"
        "mulxq 8(%[a]), %%rax, %[r2]\n\t"
        "adoxq %%rax, %[r1]\n\t"
        "mulxq 16(%[a]), %%rax, %[r3]\n\t"
        "adoxq %%rax, %[r2]\n\t"
        "mulxq 24(%[a]), %%rax, %[r4]\n\t"
        "adoxq %%rax, %[r3]\n\t"
        "movl $0, %%eax\n\t"
        "adoxq %%rax, %[r4]\n\t"
        "movq %[r0], 0(%[out])\n\t"
        LIBFF_RAW_ROW("8", "r1", "r2", "r3", "r4", "r0")
        LIBFF_RAW_ROW("16", "r2", "r3", "r4", "r0", "r1")
        LIBFF_RAW_ROW("24", "r3", "r4", "r0", "r1", "r2")
        "movq %[r4], 32(%[out])\n\t"
        "movq %[r0], 40(%[out])\n\t"
        "movq %[r1], 48(%[out])\n\t"
        "movq %[r2], 56(%[out])\n\t"
        : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [r4] "=&r"(r4), [hi] "=&r"(hi),
          "=m"(*(u64(*)[8])out)
        : [a] "r"(a), [b] "r"(b), [out] "r"(out), "m"(*(limbs)a), "m"(*(limbs)b)
        : "rax", "rdx", "cc");
}
#undef LIBFF_RAW_ROW

// Montgomery reduction of a 512-bit t < p * 2^256: r = t / 2^256 mod p.
LIBFF_INLINE void reduce8_adx(u64* r, const u64* t, const u64* p, u64 inv)
{
    using limbs = const u64(*)[4];
    // t0..t3 copy the low half. A is a zero register; the last adox of each LIBFF_MONT_REDUCE adds
    // it, which lands the pending OF carry in t3. Each round keeps t0..t3 in the same order, so
    // the four copies need no renaming.
    u64 t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3], A = 0, hi;
    // The four rounds turn the low half L into (L + M p)/2^256. Since L < 2^256 and M < 2^256,
    // this is at most p.
    asm(LIBFF_MONT_REDUCE LIBFF_MONT_REDUCE LIBFF_MONT_REDUCE LIBFF_MONT_REDUCE
        : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [hi] "=&r"(hi)
        : [A] "r"(A), [p] "r"(p), [inv] "rm"(inv), "m"(*(limbs)p)
        : "rax", "rdx", "cc");
    // add the high half, then one conditional subtraction (the sum is below 2p)
    u64 s0, s1, s2, s3;
    // t < p·2^256 makes the high half t[4..7] below p. Added to a reduced low half of at most p,
    // the sum cannot carry out of t3. Example: a low result of p plus a high half of 0 gives p,
    // which minus p is 0 with no borrow and is kept.
    asm("addq 32(%[t]), %[t0]\n\t"
        "adcq 40(%[t]), %[t1]\n\t"
        "adcq 48(%[t]), %[t2]\n\t"
        "adcq 56(%[t]), %[t3]\n\t"
        "movq %[t0], %[s0]\n\t"
        "movq %[t1], %[s1]\n\t"
        "movq %[t2], %[s2]\n\t"
        "movq %[t3], %[s3]\n\t"
        "subq 0(%[p]), %[s0]\n\t"
        "sbbq 8(%[p]), %[s1]\n\t"
        "sbbq 16(%[p]), %[s2]\n\t"
        "sbbq 24(%[p]), %[s3]\n\t"
        "cmovcq %[t0], %[s0]\n\t"
        "cmovcq %[t1], %[s1]\n\t"
        "cmovcq %[t2], %[s2]\n\t"
        "cmovcq %[t3], %[s3]\n\t"
        : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [s0] "=&r"(s0), [s1] "=&r"(s1),
          [s2] "=&r"(s2), [s3] "=&r"(s3)
        : [t] "r"(t), [p] "r"(p), "m"(*(const u64(*)[8])t), "m"(*(limbs)p)
        : "cc");
    // r may alias t, because all of t was read before this store.
    store4(r, s0, s1, s2, s3);
}

// t2 := t2 - t0 - t1; t0 := t0 - t1 (+ p * 2^256 when negative). 512-bit values.
LIBFF_INLINE void combine_fp2_products(u64* t0, const u64* t1, u64* t2, const u64* p)
{
    using wide = u64(*)[8];
    // x carries each limb of t0 or t1 into a register, because subtraction cannot take two memory
    // operands. mov leaves the flags alone, so the borrow chain runs through the loads.
    u64 x;
    // Computes t2 -= t0, then t2 -= t1, each across eight limbs, and drops the final borrow. From
    // fp2_mul_lazy, t2 - t0 - t1 = a0 b1 + a1 b0, which is never negative, so no borrow is lost.
    // It is also below 2p^2 < p·2^256, which meets reduce8_adx's bound.
    asm("movq 0(%[t0]), %[x]\n\t subq %[x], 0(%[t2])\n\t"
        "movq 8(%[t0]), %[x]\n\t sbbq %[x], 8(%[t2])\n\t"
        "movq 16(%[t0]), %[x]\n\t sbbq %[x], 16(%[t2])\n\t"
        "movq 24(%[t0]), %[x]\n\t sbbq %[x], 24(%[t2])\n\t"
        "movq 32(%[t0]), %[x]\n\t sbbq %[x], 32(%[t2])\n\t"
        "movq 40(%[t0]), %[x]\n\t sbbq %[x], 40(%[t2])\n\t"
        "movq 48(%[t0]), %[x]\n\t sbbq %[x], 48(%[t2])\n\t"
        "movq 56(%[t0]), %[x]\n\t sbbq %[x], 56(%[t2])\n\t"
        "movq 0(%[t1]), %[x]\n\t subq %[x], 0(%[t2])\n\t"
        "movq 8(%[t1]), %[x]\n\t sbbq %[x], 8(%[t2])\n\t"
        "movq 16(%[t1]), %[x]\n\t sbbq %[x], 16(%[t2])\n\t"
        "movq 24(%[t1]), %[x]\n\t sbbq %[x], 24(%[t2])\n\t"
        "movq 32(%[t1]), %[x]\n\t sbbq %[x], 32(%[t2])\n\t"
        "movq 40(%[t1]), %[x]\n\t sbbq %[x], 40(%[t2])\n\t"
        "movq 48(%[t1]), %[x]\n\t sbbq %[x], 48(%[t2])\n\t"
        "movq 56(%[t1]), %[x]\n\t sbbq %[x], 56(%[t2])\n\t"
        : [x] "=&r"(x), "+m"(*(wide)t2)
        : [t0] "r"(t0), [t1] "r"(t1), [t2] "r"(t2), "m"(*(const u64(*)[8])t0), "m"(*(const u64(*)[8])t1)
        : "cc");
    // m0..m3 become a mask of all ones or all zeros from the final borrow of t0 - t1, then the
    // masked limbs of p.
    u64 m0, m1, m2, m3;
    // a0 b0 - a1 b1 can be negative, and then the eight limbs have wrapped by 2^512. Adding p to
    // limbs 4..7 and dropping the top carry yields a0 b0 - a1 b1 + p·2^256. That value lies in
    // (p·2^256 - p^2, p·2^256), so it fits reduce8_adx, and t·2^-256 mod p does not change.
    // Example: a0 b0 = 1 and a1 b1 = 3 give 2^512 - 2, the mask is all ones, and the result is
    // p·2^256 - 2.
    asm("movq 0(%[t1]), %[m0]\n\t subq %[m0], 0(%[t0])\n\t"
        "movq 8(%[t1]), %[m0]\n\t sbbq %[m0], 8(%[t0])\n\t"
        "movq 16(%[t1]), %[m0]\n\t sbbq %[m0], 16(%[t0])\n\t"
        "movq 24(%[t1]), %[m0]\n\t sbbq %[m0], 24(%[t0])\n\t"
        "movq 32(%[t1]), %[m0]\n\t sbbq %[m0], 32(%[t0])\n\t"
        "movq 40(%[t1]), %[m0]\n\t sbbq %[m0], 40(%[t0])\n\t"
        "movq 48(%[t1]), %[m0]\n\t sbbq %[m0], 48(%[t0])\n\t"
        "movq 56(%[t1]), %[m0]\n\t sbbq %[m0], 56(%[t0])\n\t"
        "sbbq %[m0], %[m0]\n\t"
        "movq %[m0], %[m1]\n\t"
        "movq %[m0], %[m2]\n\t"
        "movq %[m0], %[m3]\n\t"
        "andq 0(%[p]), %[m0]\n\t"
        "andq 8(%[p]), %[m1]\n\t"
        "andq 16(%[p]), %[m2]\n\t"
        "andq 24(%[p]), %[m3]\n\t"
        "addq %[m0], 32(%[t0])\n\t"
        "adcq %[m1], 40(%[t0])\n\t"
        "adcq %[m2], 48(%[t0])\n\t"
        "adcq %[m3], 56(%[t0])\n\t"
        : [m0] "=&r"(m0), [m1] "=&r"(m1), [m2] "=&r"(m2), [m3] "=&r"(m3), "+m"(*(wide)t0)
        : [t0] "r"(t0), [t1] "r"(t1), [p] "r"(p), "m"(*(const u64(*)[8])t1), "m"(*(const u64(*)[4])p)
        : "cc");
}

// Fp2 product (i^2 = -1) by Karatsuba with lazy reduction: three 512-bit products,
// two Montgomery reductions. Needs p < 2^254.
LIBFF_INLINE void fp2_mul_lazy(u64* c0, u64* c1, const u64* a0, const u64* a1, const u64* b0, const u64* b1,
                               const u64* p, u64 inv)
{
    // t0, t1 and t2 hold the three 512-bit products; sa and sb hold a0 + a1 and b0 + b1. All are
    // locals, so c0 and c1 may alias any input: every input is read in full before the first
    // reduction writes c0.
    alignas(32) u64 t0[8], t1[8], t2[8], sa[4], sb[4];
    mul_raw4_adx(t0, a0, b0);
    mul_raw4_adx(t1, a1, b1);
    add_raw4_asm(sa, a0, a1);  // below 2p, no reduction needed
    add_raw4_asm(sb, b0, b1);
    // sa and sb are below 2p < 2^255, which keeps t2 below 2^510.
    mul_raw4_adx(t2, sa, sb);
    // Afterwards t0 holds the real part a0 b0 - a1 b1 (plus p·2^256 when negative) and t2 the
    // imaginary part a0 b1 + a1 b0, since i^2 = -1.
    combine_fp2_products(t0, t1, t2, p);
    // Each reduction divides by 2^256 mod p once, the same single division mul4 applies.
    reduce8_adx(c0, t0, p, inv);
    reduce8_adx(c1, t2, p, inv);
}

#undef LIBFF_MONT_REDUCE

// (a + b) mod p for reduced a, b (p < 2^254, so the raw sum fits four limbs).
LIBFF_INLINE void add4_asm(u64* r, const u64* a, const u64* b, const u64* p)
{
    using limbs = const u64(*)[4];
    // t0..t3 become a + b, and s0..s3 become the sum minus p. A borrow means the sum was already
    // below p, and cmovc keeps it. Example: a + b = p + 3 gives 3 with no borrow; a + b = 5 < p
    // borrows, so 5 is kept.
    u64 t0 = a[0], t1 = a[1], t2 = a[2], t3 = a[3];
    u64 s0, s1, s2, s3;
    asm("addq 0(%[b]), %[t0]\n\t"
        "adcq 8(%[b]), %[t1]\n\t"
        "adcq 16(%[b]), %[t2]\n\t"
        "adcq 24(%[b]), %[t3]\n\t"
        "movq %[t0], %[s0]\n\t"
        "movq %[t1], %[s1]\n\t"
        "movq %[t2], %[s2]\n\t"
        "movq %[t3], %[s3]\n\t"
        "subq 0(%[p]), %[s0]\n\t"
        "sbbq 8(%[p]), %[s1]\n\t"
        "sbbq 16(%[p]), %[s2]\n\t"
        "sbbq 24(%[p]), %[s3]\n\t"
        "cmovcq %[t0], %[s0]\n\t"
        "cmovcq %[t1], %[s1]\n\t"
        "cmovcq %[t2], %[s2]\n\t"
        "cmovcq %[t3], %[s3]\n\t"
        : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [s0] "=&r"(s0), [s1] "=&r"(s1),
          [s2] "=&r"(s2), [s3] "=&r"(s3)
        : [b] "r"(b), [p] "r"(p), "m"(*(limbs)b), "m"(*(limbs)p)
        : "cc");
    store4(r, s0, s1, s2, s3);
}

// (a - b) mod p for reduced a, b.
LIBFF_INLINE void sub4_asm(u64* r, const u64* a, const u64* b, const u64* p)
{
    using limbs = const u64(*)[4];
    // If a < b, the raw difference wraps to 2^256 - (b - a). sbb m0, m0 turns that borrow into an
    // all-ones mask, the masked limbs of p are added, and the carry out of t3 cancels the wrap.
    // Example: a = 2, b = 5 gives 2^256 - 3, then p - 3. With no borrow the mask is zero and a - b
    // stands. r may alias a or b.
    u64 t0 = a[0], t1 = a[1], t2 = a[2], t3 = a[3];
    u64 m0, m1, m2, m3;
    asm("subq 0(%[b]), %[t0]\n\t"
        "sbbq 8(%[b]), %[t1]\n\t"
        "sbbq 16(%[b]), %[t2]\n\t"
        "sbbq 24(%[b]), %[t3]\n\t"
        "sbbq %[m0], %[m0]\n\t"
        "movq %[m0], %[m1]\n\t"
        "movq %[m0], %[m2]\n\t"
        "movq %[m0], %[m3]\n\t"
        "andq 0(%[p]), %[m0]\n\t"
        "andq 8(%[p]), %[m1]\n\t"
        "andq 16(%[p]), %[m2]\n\t"
        "andq 24(%[p]), %[m3]\n\t"
        "addq %[m0], %[t0]\n\t"
        "adcq %[m1], %[t1]\n\t"
        "adcq %[m2], %[t2]\n\t"
        "adcq %[m3], %[t3]\n\t"
        : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [m0] "=&r"(m0), [m1] "=&r"(m1),
          [m2] "=&r"(m2), [m3] "=&r"(m3)
        : [b] "r"(b), [p] "r"(p), "m"(*(limbs)b), "m"(*(limbs)p)
        : "cc");
    store4(r, t0, t1, t2, t3);
}

// r = (9 x + z) mod p for x < p, z < 2p, with the quotient read from a table:
// v = 9x + z < 11p, the q of offset[v >> 250] is floor(v / p) or one less, so
// v - q p is below 2p and one conditional subtraction (of multiple[1] = p,
// at byte 552) finishes.
static_assert(offsetof(mul9_table, multiple) == 512 && sizeof(mul9_table::multiple[0]) == 40,
              "mul9_add4_asm reads the table at fixed offsets");
// v0..v4 are built as 8x + x. Each shld shifts a limb left by 3 and pulls in the top 3 bits of the
// limb below, and v4 takes the top 3 bits of x; z is then added. Since v < 11p < 11·2^254, v4 is
// below 4 and v >> 250 is below 176. shrd by 58 of v4:v3 gives exactly v >> 250, since 250 = 192 +
// 58. Example: x = 1, z = 2 gives v0 = 11 and index 0.
LIBFF_INLINE void mul9_add4_asm(u64* r, const u64* x, const u64* z, const mul9_table& t)
{
    // d0..d3 first hold x, then the address of q·p, then v - p. The 16-bit table entry is added to
    // &t, so it is a byte offset to a four-limb multiple. Only four limbs are subtracted: v - q p
    // < 2p fits in them, so the borrow into v4 is dropped.
    u64 v0, v1, v2, v3, v4, d0, d1, d2, d3;
    asm("movq 0(%[x]), %[d0]\n\t"
        "movq 8(%[x]), %[d1]\n\t"
        "movq 16(%[x]), %[d2]\n\t"
        "movq 24(%[x]), %[d3]\n\t"
        "movq %[d3], %[v4]\n\t"
        "shrq $61, %[v4]\n\t"
        "movq %[d3], %[v3]\n\t"
        "shldq $3, %[d2], %[v3]\n\t"
        "movq %[d2], %[v2]\n\t"
        "shldq $3, %[d1], %[v2]\n\t"
        "movq %[d1], %[v1]\n\t"
        "shldq $3, %[d0], %[v1]\n\t"
        "movq %[d0], %[v0]\n\t"
        "shlq $3, %[v0]\n\t"
        "addq %[d0], %[v0]\n\t"
        "adcq %[d1], %[v1]\n\t"
        "adcq %[d2], %[v2]\n\t"
        "adcq %[d3], %[v3]\n\t"
        "adcq $0, %[v4]\n\t"
        "addq 0(%[z]), %[v0]\n\t"
        "adcq 8(%[z]), %[v1]\n\t"
        "adcq 16(%[z]), %[v2]\n\t"
        "adcq 24(%[z]), %[v3]\n\t"
        "adcq $0, %[v4]\n\t"
        // q p from the table, indexed by the top bits
        "movq %[v3], %[d0]\n\t"
        "shrdq $58, %[v4], %[d0]\n\t"
        "movzwl (%[t], %[d0], 2), %k[d0]\n\t"
        "addq %[t], %[d0]\n\t"
        "subq 0(%[d0]), %[v0]\n\t"
        "sbbq 8(%[d0]), %[v1]\n\t"
        "sbbq 16(%[d0]), %[v2]\n\t"
        "sbbq 24(%[d0]), %[v3]\n\t"
        // v < 2p now: subtract p (the entry for q = 1) unless that borrows
        "movq %[v0], %[d0]\n\t"
        "movq %[v1], %[d1]\n\t"
        "movq %[v2], %[d2]\n\t"
        "movq %[v3], %[d3]\n\t"
        "subq 552(%[t]), %[d0]\n\t"
        "sbbq 560(%[t]), %[d1]\n\t"
        "sbbq 568(%[t]), %[d2]\n\t"
        "sbbq 576(%[t]), %[d3]\n\t"
        "cmovcq %[v0], %[d0]\n\t"
        "cmovcq %[v1], %[d1]\n\t"
        "cmovcq %[v2], %[d2]\n\t"
        "cmovcq %[v3], %[d3]\n\t"
        : [v0] "=&r"(v0), [v1] "=&r"(v1), [v2] "=&r"(v2), [v3] "=&r"(v3), [v4] "=&r"(v4), [d0] "=&r"(d0),
          [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3)
        : [x] "r"(x), [z] "r"(z), [t] "r"(&t), "m"(*(const u64(*)[4])x), "m"(*(const u64(*)[4])z), "m"(t)
        : "cc");
    // d0..d3 hold v - p, or v itself when that subtraction borrowed. r may alias x or z.
    store4(r, d0, d1, d2, d3);
}

// In this branch, the names the field code calls forward to the register-level versions above. The
// #else branch binds the same six names, so both builds offer the same signatures.
LIBFF_INLINE void mul4(u64* r, const u64* a, const u64* b, const u64* p, u64 inv) { mul4_adx(r, a, b, p, inv); }
LIBFF_INLINE void add4f(u64* r, const u64* a, const u64* b, const u64* p) { add4_asm(r, a, b, p); }
LIBFF_INLINE void sub4f(u64* r, const u64* a, const u64* b, const u64* p) { sub4_asm(r, a, b, p); }
LIBFF_INLINE void sqr4(u64* r, const u64* a, const u64* p, u64 inv) { sqr4_adx(r, a, p, inv); }
// 512-bit product and Montgomery reduction of t < p * 2^256.
LIBFF_INLINE void mul4_wide(u64* out, const u64* a, const u64* b) { mul_raw4_adx(out, a, b); }
LIBFF_INLINE void redc4(u64* r, const u64* t, const u64* p, u64 inv) { reduce8_adx(r, t, p, inv); }

#else

// Compiled when the target is not x86-64, lacks BMI2 or ADX, or defines LIBFF_PORTABLE_MONTGOMERY.
// Only these six names are defined here; fp2_mul_lazy, mul9_add4_asm, sqr_raw4_adx and the other
// helpers above exist only in the ADX branch.
LIBFF_INLINE void mul4(u64* r, const u64* a, const u64* b, const u64* p, u64 inv)
{
    mul4_portable(r, a, b, p, inv);
}
LIBFF_INLINE void sqr4(u64* r, const u64* a, const u64* p, u64 inv) { sqr4_portable(r, a, p, inv); }
LIBFF_INLINE void mul4_wide(u64* out, const u64* a, const u64* b) { mul4_wide_portable(out, a, b); }
LIBFF_INLINE void redc4(u64* r, const u64* t, const u64* p, u64 inv) { redc4_portable(r, t, p, inv); }
// Here add4f and sub4f map to montgomery.hpp's add4 and sub4 rather than add4_asm and sub4_asm.
LIBFF_INLINE void add4f(u64* r, const u64* a, const u64* b, const u64* p) { add4(r, a, b, p); }
LIBFF_INLINE void sub4f(u64* r, const u64* a, const u64* b, const u64* p) { sub4(r, a, b, p); }

#endif

}  // namespace mont
}  // namespace libff
