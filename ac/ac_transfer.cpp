// The accessor of transfer-function values held by the host.
#include "ac/ac_internal.h"
#include "host/host_interface.h"

extern "C" {

// The host may overwrite either part of our copy of z through the addresses it is given,
// valid during the call only. Its return value means nothing to us.
ac_complex sim_ztf_get_ac_quor_numden(uint32_t key, ac_complex z)
{
    ac_complex copy = z;
    (void)get_fnz_ac_deriv(key, &copy.re, &copy.im);
    return copy;
}

}  // extern "C"
