// The errors of the simhost module that libsimhost does not have: a Simulation used the wrong
// way (closed, running, a second one open), raised as simhost.Error; an argument of the wrong
// type, raised as simhost.ArgumentError (a TypeError too).
#pragma once

#include <stdexcept>

namespace simhost_python {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace simhost_python
