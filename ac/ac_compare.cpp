// The eighteen comparisons. Equality is IEEE equality of both parts, a real operand having
// imaginary part exactly 0; the orderings compare the real parts alone.
#include "ac/ac_internal.h"

extern "C" {

int ac_eq(ac_complex x, ac_complex y) { return x.re == y.re && x.im == y.im; }
int real_ac_eq(double a, ac_complex y) { return a == y.re && y.im == 0.0; }
int ac_real_eq(ac_complex x, double b) { return x.re == b && x.im == 0.0; }

int ac_neq(ac_complex x, ac_complex y) { return !ac_eq(x, y); }
int real_ac_neq(double a, ac_complex y) { return !real_ac_eq(a, y); }
int ac_real_neq(ac_complex x, double b) { return !ac_real_eq(x, b); }

int ac_lt(ac_complex x, ac_complex y) { return x.re < y.re; }
int real_ac_lt(double a, ac_complex y) { return a < y.re; }
int ac_real_lt(ac_complex x, double b) { return x.re < b; }

int ac_le(ac_complex x, ac_complex y) { return x.re <= y.re; }
int real_ac_le(double a, ac_complex y) { return a <= y.re; }
int ac_real_le(ac_complex x, double b) { return x.re <= b; }

int ac_gt(ac_complex x, ac_complex y) { return x.re > y.re; }
int real_ac_gt(double a, ac_complex y) { return a > y.re; }
int ac_real_gt(ac_complex x, double b) { return x.re > b; }

int ac_ge(ac_complex x, ac_complex y) { return x.re >= y.re; }
int real_ac_ge(double a, ac_complex y) { return a >= y.re; }
int ac_real_ge(ac_complex x, double b) { return x.re >= b; }

}  // extern "C"
