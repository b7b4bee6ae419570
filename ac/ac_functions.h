/* The AC runtime: complex arithmetic for small-signal analysis, called by generated model code. */
#ifndef AC_FUNCTIONS_H
#define AC_FUNCTIONS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One complex value: real part, then imaginary part, IEEE-754 doubles. */
typedef struct ac_complex {
    double re;
    double im;
} ac_complex;

/* ---- Arithmetic, conversion, comparisons, physical values, transfer-function accessor ---- */

/* ---- Real-part functions: abs, sign, rounding, remainder, extrema ---- */

/* ---- Modulus, roots, exponential and logarithms ---- */

/* ---- Hyperbolic functions ---- */

/* ---- Circular functions and two-argument arctangent ---- */

/* ---- Real and integer powers ---- */

/* ---- Complex powers and their Jacobians ---- */

#ifdef __cplusplus
}
#endif

#endif /* AC_FUNCTIONS_H */
