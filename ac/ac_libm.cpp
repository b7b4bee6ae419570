// The runtime's math entry points, forwarding to the platform's library.
#include <math.h>

#include "ac/ac_internal.h"

extern "C" {

double acm_exp(double x) { return exp(x); }
double acm_log(double x) { return log(x); }
double acm_pow(double x, double y) { return pow(x, y); }
double acm_sin(double x) { return sin(x); }
double acm_cos(double x) { return cos(x); }
double acm_sinh(double x) { return sinh(x); }
double acm_cosh(double x) { return cosh(x); }
double acm_atan2(double y, double x) { return atan2(y, x); }

}  // extern "C"
