// `simhost eval`: a model subprogram called with operands written on the command line.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ac/ac_functions.h"
#include "common/manifest.h"

namespace simhost {

// Bad operands; what() is one line naming the operand.
class EvalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EvalOperands {
    std::vector<double> real;        // real version
    std::vector<ac_complex> complex; // AC version
};

// One real operand: a decimal or hexadecimal (0x1.8p3) floating literal, inf, nan, with sign.
double parse_real_operand(std::string_view text, size_t position);
// One complex operand: "re,im", or "re" with a zero imaginary part.
ac_complex parse_complex_operand(std::string_view text, size_t position);

// Checks the operand count against the subprogram's parameters and parses each.
EvalOperands parse_eval_operands(const std::vector<std::string> &args, const ManifestSubprogram &sub, bool ac);
// The same on a buffer of whitespace-separated operands.
EvalOperands parse_eval_buffer(std::string_view buffer, const ManifestSubprogram &sub, bool ac);

// Calls entry `index` of a real subprogram table (operands, then the context word 0) or of an
// AC table, and returns the result as printed: "1", "0", the shortest round-trip real,
// "re,im".
std::string call_real_subprogram(const void *table, size_t index, const ManifestSubprogram &sub,
                                 const std::vector<double> &operands);
std::string call_ac_subprogram(const void *table, size_t index, const ManifestSubprogram &sub,
                               const std::vector<ac_complex> &operands);

// Shortest decimal text that reads back as the same double.
std::string format_real(double x);

}  // namespace simhost
