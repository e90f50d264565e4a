#pragma once
// A pair of group elements committing to one value in two groups
// (g in the first type, h in the second), as the Groth16 B query holds them.

namespace libsnark {

template<typename T1, typename T2>
struct knowledge_commitment {
    T1 g;
    T2 h;

    knowledge_commitment() = default;
    knowledge_commitment(const T1& g, const T2& h) : g(g), h(h) {}

    bool operator==(const knowledge_commitment& other) const { return g == other.g && h == other.h; }
};

}  // namespace libsnark
