#include "snark/prover/load_json.hpp"

#include <fstream>

#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace oxel {
namespace utils {

nlohmann::json loadJSON(const std::string& path)
{
    std::ifstream file(path);
    if (!file.is_open()) {
        TLOG(ERROR) << "Cannot open json file: " << path;
        return nlohmann::json();
    }
    // The first value; what follows it is not read.
    return tarvik::utils::read_json_value(file);
}

}  // namespace utils
}  // namespace oxel
