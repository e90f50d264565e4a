/*
 * Reads libff's alt_bn128 full proving key through the shared full-key reader, with this curve's
 * record format. It also loads such a key from a file, which must end right after the key.
 */
#include "snark/keys/converters/alt_key_stream.hpp"

#include <cstdint>
#include <fstream>
#include <istream>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/keys/key_stream_reader.hpp"

namespace libsnark {

std::istream& operator>>(std::istream& in, alt_proving_key& key)
{
    // libff's records carry X and Y only, and may follow white space.
    const point_record_format format{"alt_bn128 proving key: ", 65, 129, true};
    read_full_proving_key(in, key, format);
    return in;
}

}  // namespace libsnark

namespace ethsnarks {

template<>
libsnark::alt_proving_key loadFromFile<libsnark::alt_proving_key>(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    TVALIDATE(in.is_open()) << "Cannot open proving key file: " << path;
    libsnark::alt_proving_key key;
    libsnark::operator>>(in, key);
    // With the key fully read, any further byte makes peek return something other than eof, and
    // the load throws.
    TVALIDATE(in.peek() == std::char_traits<char>::eof()) << "proving key file has trailing bytes: " << path;
    return key;
}

}  // namespace ethsnarks
