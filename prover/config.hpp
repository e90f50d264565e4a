// Registration of the service's command-line options.
#pragma once

#include "lib_utils/tarvik/utils/option.hpp"

namespace oxel {

// Registers an option under its long name; the caller binds and describes it.
tarvik::utils::OptionalArgInfo& register_option(const char* name);

}  // namespace oxel
