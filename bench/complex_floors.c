/* Built with the runtime's floating-point flags, so the floors compile as the runtime does;
 * twice: on the runtime's math entry points (floor_*, the targets) and on the platform's
 * <math.h> (libm_floor_*, for comparison). */
#include "bench/complex_floors.h"

#include <math.h>

#ifdef FLOOR_ON_PLATFORM_LIBM
#define F(name) libm_floor_##name
#define M_EXP exp
#define M_LOG log
#define M_SIN sin
#define M_COS cos
#define M_SINH sinh
#define M_COSH cosh
#define M_ATAN2 atan2
#else
#include "ac/ac_internal.h"
#define F(name) floor_##name
#define M_EXP __acm_exp
#define M_LOG __acm_log
#define M_SIN __acm_sin
#define M_COS __acm_cos
#define M_SINH __acm_sinh
#define M_COSH __acm_cosh
#define M_ATAN2 __acm_atan2
#endif

static inline ac_complex make(double re, double im)
{
    ac_complex r = {re, im};
    return r;
}

static inline ac_complex mul(ac_complex x, ac_complex y)
{
    return make(x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re);
}

/* The unscaled quotient, the path ordinary operands take. */
static inline ac_complex quotient(ac_complex x, ac_complex y)
{
    const double t = y.re * y.re + y.im * y.im;
    return make((x.re * y.re + x.im * y.im) / t, (x.im * y.re - x.re * y.im) / t);
}

static inline ac_complex polar_sqrt(ac_complex z)
{
    const double r = sqrt(sqrt(z.re * z.re + z.im * z.im));
    const double theta = M_ATAN2(z.im, z.re) / 2.0;
    return make(M_COS(theta) * r, M_SIN(theta) * r);
}

/* exp, sin, cos */
ac_complex F(exp)(ac_complex z)
{
    const double m = M_EXP(z.re);
    return make(M_COS(z.im) * m, M_SIN(z.im) * m);
}

/* sqrt, log, atan2 */
ac_complex F(log)(ac_complex z) { return make(M_LOG(sqrt(z.re * z.re + z.im * z.im)), M_ATAN2(z.im, z.re)); }

/* sqrt, sqrt, atan2, sin, cos */
ac_complex F(sqrt)(ac_complex z) { return polar_sqrt(z); }

/* sqrt, cbrt, atan2, sin, cos */
ac_complex F(cbrt)(ac_complex z)
{
    const double r = cbrt(sqrt(z.re * z.re + z.im * z.im));
    const double theta = M_ATAN2(z.im, z.re) / 3.0;
    return make(M_COS(theta) * r, M_SIN(theta) * r);
}

/* sin, cos, sinh, cosh */
ac_complex F(sin)(ac_complex z) { return make(M_SIN(z.re) * M_COSH(z.im), M_COS(z.re) * M_SINH(z.im)); }

ac_complex F(cos)(ac_complex z) { return make(M_COS(z.re) * M_COSH(z.im), (-M_SIN(z.re)) * M_SINH(z.im)); }

/* sin, cos, sinh, cosh once each, then the quotient */
ac_complex F(tan)(ac_complex z)
{
    const double s = M_SIN(z.re), c = M_COS(z.re), sh = M_SINH(z.im), ch = M_COSH(z.im);
    return quotient(make(s * ch, c * sh), make(c * ch, (-s) * sh));
}

/* cos, sin, sinh, cosh */
ac_complex F(sh)(ac_complex z) { return make(M_COS(z.im) * M_SINH(z.re), M_SIN(z.im) * M_COSH(z.re)); }

/* exp, cos, sin */
ac_complex F(ch)(ac_complex z)
{
    const double e = M_EXP(z.re), r = 1 / e;
    return make(M_COS(z.im) * 0.5 * (e + r), M_SIN(z.im) * 0.5 * (e - r));
}

/* exp, cos, sin, then the quotient (w - 1) / (w + 1) */
ac_complex F(th)(ac_complex z)
{
    const double m = M_EXP(z.re * 2.0);
    const ac_complex w = make(M_COS(z.im * 2.0) * m, M_SIN(z.im * 2.0) * m);
    return quotient(make(w.re - 1.0, w.im), make(w.re + 1.0, w.im));
}

/* log(z + sqrt(z*z + k)): sqrt, sqrt, atan2, sin, cos, then sqrt, log, atan2 */
static inline ac_complex log_z_plus_root(ac_complex z, double k)
{
    ac_complex s = mul(z, z);
    s.re = s.re + k;
    const ac_complex r = polar_sqrt(s);
    return F(log)(make(z.re + r.re, z.im + r.im));
}

ac_complex F(ash)(ac_complex z) { return log_z_plus_root(z, 1.0); }
ac_complex F(ach)(ac_complex z) { return log_z_plus_root(z, -1.0); }

/* the quotient, then sqrt, log, atan2 */
ac_complex F(ath)(ac_complex z)
{
    const ac_complex l = F(log)(quotient(make(z.re + 1.0, z.im), make(1.0 - z.re, -z.im)));
    return make(l.re * 0.5, l.im * 0.5);
}

static const ac_complex plus_i = {0.0, 1.0}, minus_i = {0.0, -1.0};

ac_complex F(asin)(ac_complex z) { return mul(minus_i, F(ash)(mul(plus_i, z))); }
ac_complex F(acos)(ac_complex z) { return mul(minus_i, F(ach)(z)); }
ac_complex F(atan)(ac_complex z) { return mul(minus_i, F(ath)(mul(plus_i, z))); }

/* exp(y * log x): sqrt, log, atan2, exp, cos, sin */
ac_complex F(pow)(ac_complex x, ac_complex y) { return F(exp)(mul(y, F(log)(x))); }

