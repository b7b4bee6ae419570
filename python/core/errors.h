// The errors of the simhost module that libsimhost does not have: a Simulation used the wrong
// way (closed, running, a second one open). Raised as simhost.Error.
#pragma once

#include <stdexcept>

namespace simhost_python {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace simhost_python
