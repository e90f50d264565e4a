/*
 * Sets the default parameters: the base point from decimal texts, the coefficients a and d, and
 * the Montgomery A and scale.
 */
#include "ethsnarks/jubjub/params.hpp"

namespace ethsnarks {
namespace jubjub {

Params::Params()
    : Gx("16540640123574156134436876038791482806971768689494387082833631921987005038935"),
      Gy("20819045374670962167435360035096875258406992893633759881276124905556507972311"),
      a(168700),
      d(168696),
      montgomery_A(168698),
      montgomery_scale(1) {}

}  // namespace jubjub
}  // namespace ethsnarks
