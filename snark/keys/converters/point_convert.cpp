#include "snark/keys/converters/point_convert.hpp"

#include <string>

#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {

// Both libraries keep the Jacobian X, Y, Z of one curve in Montgomery form
// with R = 2^256, so the coordinates are taken over unchanged.
libff::mcl_bn128_G1 G1T_alt2mcl(const libff::alt_bn128_G1& point)
{
    return point.to_mcl();
}

libff::mcl_bn128_G2 G2T_alt2mcl(const libff::alt_bn128_G2& point)
{
    return point.to_mcl();
}

namespace {

// The JSON library's type error when the element is not a string.
std::string text_of(const nlohmann::json& element)
{
    return element.get<std::string>();
}

}  // namespace

libff::mcl_bn128_G1 readG1(const nlohmann::json& input)
{
    TVALIDATE(input.size() == 3) << "a G1 point is [X, Y, Z]";
    const libff::mcl_bn128_G1 point(text_of(input.at(0)), text_of(input.at(1)), text_of(input.at(2)));
    TVALIDATE(point.is_well_formed()) << "G1 point off the curve: " << input.dump();
    return point;
}

libff::mcl_bn128_G2 readG2(const nlohmann::json& input)
{
    TVALIDATE(input.size() == 3) << "a G2 point is [X, Y, Z]";
    TVALIDATE(input[0].size() == 2) << "a G2 coordinate is [c0, c1]";
    TVALIDATE(input[1].size() == 2) << "a G2 coordinate is [c0, c1]";
    TVALIDATE(input[2].size() == 2) << "a G2 coordinate is [c0, c1]";
    const libff::mcl_bn128_G2 point(text_of(input.at(0).at(0)), text_of(input.at(0).at(1)),
                                    text_of(input.at(1).at(0)), text_of(input.at(1).at(1)),
                                    text_of(input.at(2).at(0)), text_of(input.at(2).at(1)));
    TVALIDATE(point.is_well_formed()) << "G2 point off the curve: " << input.dump();
    return point;
}

}  // namespace ethsnarks
