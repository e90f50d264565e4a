// Shared pieces of the front ends.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace oxel {

// Records that a front end ended, or finished its work, because of an error;
// the process then exits with a status other than 0.
void mark_frontend_failed();
bool frontend_failed();

// Runs a front-end body; an error (not the orderly stop) that ends it is
// recorded before it leaves for the thread wrapper.
void run_frontend(void (*body)());

// Reads a whole file as one JSON document; throws naming the path when the
// file cannot be opened.
nlohmann::json read_json_file(const std::string& path);

}  // namespace oxel
