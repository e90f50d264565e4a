// The error type of the curve module: short texts such as "fp:load:0".
#pragma once

#include <exception>
#include <string>

namespace libff {

class curve_exception : public std::exception {
public:
    explicit curve_exception(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace libff
