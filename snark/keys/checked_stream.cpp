/*
 * Measures, at construction, how many bytes a seekable stream holds from its current position.
 * require_room then refuses any count whose records could not fit in what is left. number reads
 * one decimal value and throws with the reader's prefix when the read fails.
 */
#include "snark/keys/checked_stream.hpp"

namespace libsnark {

checked_stream::checked_stream(std::istream& in, const char* prefix) : in_(in), prefix_(prefix)
{
    // A position of -1 means the stream cannot report where it is, so it stays unbounded and
    // require_room falls back to the 2^32 cap.
    const std::streampos start = in_.tellg();
    if (start != std::streampos(-1)) {
        in_.seekg(0, std::ios::end);
        const std::streampos end = in_.tellg();
        in_.seekg(start);
        if (end != std::streampos(-1) && in_) {
            start_ = start;
            limit_ = static_cast<uint64_t>(end - start);
            bounded_ = true;
        }
    }
    // A failed seek sets failbit; clearing only that bit lets the reading start while eof and bad
    // stay as they were.
    in_.clear(in_.rdstate() & ~std::ios::failbit);
}

uint64_t checked_stream::number(const char* before, const char* what, const char* after)
{
    uint64_t value = 0;
    in_ >> value;
    in_.get();
    TVALIDATE(static_cast<bool>(in_)) << prefix_ << "cannot read " << before << what << after;
    return value;
}

void checked_stream::require_room(uint64_t count, uint64_t record, const char* what)
{
    if (!bounded_) {
        TVALIDATE_LE(count, uint64_t(1) << 32) << prefix_ << "implausible count in " << what;
        return;
    }
    const std::streampos now = in_.tellg();
    TVALIDATE(now != std::streampos(-1)) << prefix_ << "lost position in " << what;
    const uint64_t used = static_cast<uint64_t>(now - start_);
    // Clamped to zero once the reader is past the measured end, so any nonzero count then fails.
    const uint64_t left = limit_ >= used ? limit_ - used : 0;
    // Rounds down: 130 bytes left with 65-byte records holds 2, so a count of 3 throws.
    TVALIDATE_LE(count, left / record) << prefix_ << "count beyond the end of the stream in " << what;
}

}  // namespace libsnark
