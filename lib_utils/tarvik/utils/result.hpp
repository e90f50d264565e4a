// A value or an error, handed over when the result is called:
//
//   Err err; std::vector<Job> jobs;
//   if (result(err, jobs)) use(jobs); else warn(err.message);
#pragma once

#include <functional>
#include <string>

struct Err {
  std::string message;
};

template <typename T>
class Result : public std::function<bool(Err&, T&)> {
 public:
  // Holds a copy of the error: calls set `err` and return false.
  Result(const Err& error)
      : std::function<bool(Err&, T&)>([error](Err& err, T&) {
          err = error;
          return false;
        }) {}

  // Holds a copy of the value: calls set `out` and return true.
  Result(const T& value)
      : std::function<bool(Err&, T&)>([value](Err&, T& out) {
          out = value;
          return true;
        }) {}
};
