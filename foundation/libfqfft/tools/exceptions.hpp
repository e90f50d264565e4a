#pragma once
// Errors of the evaluation domains. They derive from the standard exception
// hierarchy so that any handler of std::exception (the service's task and
// request handlers) catches them; what() carries the message.

#include <stdexcept>
#include <string>

namespace libfqfft {

// The requested domain size cannot be served by this kind of domain.
class DomainSizeException : public std::runtime_error {
public:
    explicit DomainSizeException(const std::string& message) : std::runtime_error(message) {}
};

// The size is outside what any domain accepts (m <= 1).
class InvalidSizeException : public std::runtime_error {
public:
    explicit InvalidSizeException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace libfqfft
