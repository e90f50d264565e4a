// The generic gadgets of the rollup circuits: constants, logic and selection,
// requirements, arithmetic with range checks, comparisons and float decoding.
#pragma once

#include "circuit/gadgets/arithmetic_gadgets.hpp"
#include "circuit/gadgets/comparison_gadgets.hpp"
#include "circuit/gadgets/constants_gadget.hpp"
#include "circuit/gadgets/float_gadget.hpp"
#include "circuit/gadgets/logic_gadgets.hpp"
#include "circuit/gadgets/requirement_gadgets.hpp"
#include "circuit/gadgets/selection_gadgets.hpp"
#include "circuit/utils/constants.hpp"
#include "circuit/utils/utils.hpp"
