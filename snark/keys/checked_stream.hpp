#pragma once
// The bounds and record checks shared by the proving-key readers. When the
// stream can seek, a count is refused if the bytes left cannot hold that many
// records (so a damaged count never allocates); otherwise a count above 2^32
// is refused. Every error starts with the reader's prefix and names the key
// part being read.

#include <cstdint>
#include <istream>

#include "lib_utils/tarvik/utils/errors.hpp"

namespace libsnark {

class checked_stream {
public:
    // prefix starts every error text, e.g. "proving key stream: ".
    checked_stream(std::istream& in, const char* prefix);

    std::istream& stream() { return in_; }
    const char* prefix() const { return prefix_; }

    // A decimal number and the one separator byte after it (not inspected).
    // A failed read throws "<prefix>cannot read <before><what><after>".
    uint64_t number(const char* before, const char* what, const char* after);

    // Refuses count records of record bytes each that the rest cannot hold.
    void require_room(uint64_t count, uint64_t record, const char* what);

    // One point record after a '0' or '1' marker, not checked on its curve
    // (callers checking many points do that in parallel afterwards).
    template<typename T>
    void read_point(T& p, const char* what)
    {
        const int marker = in_.peek();
        TVALIDATE(marker == '0' || marker == '1') << prefix_ << "bad point marker in " << what;
        in_ >> p;
        TVALIDATE(static_cast<bool>(in_)) << prefix_ << "truncated or non-reduced point in " << what;
    }

    // One point record, checked on its curve.
    template<typename T>
    void point(T& p, const char* what)
    {
        read_point(p, what);
        TVALIDATE(p.is_well_formed()) << prefix_ << "point off the curve in " << what;
    }

private:
    std::istream& in_;
    const char* prefix_;
    std::streampos start_ = 0;
    uint64_t limit_ = 0;
    bool bounded_ = false;
};

}  // namespace libsnark
