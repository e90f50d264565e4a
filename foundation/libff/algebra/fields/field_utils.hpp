#pragma once
#include "libff/algebra/field_utils/field_utils.hpp"
