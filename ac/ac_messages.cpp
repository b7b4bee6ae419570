// The runtime's message table and its one way of reporting a fault.
#include "ac/ac_internal.h"

#include "host/host_interface.h"

extern "C" {

// The exact texts passed to the host, indexed by enum ac_message.
static const char *const messages[AC_MSG_COUNT] = {
    "Divide by 0 error",
    "MOD(X, 0.0) is undefined",
    "Nul parameter in function LOG()",
    "X = 0.0 and Y <= 0.0 in function X**Y",
    "X < 0.0 and Y non integer in function X**Y",
    "Nul parameters in function X**Y",
    "X <= 0.0 in function X**Y",
};

void __ac_report(enum ac_message msg)
{
    (void)ac_gcc_error_message(0, messages[msg]);
}

}  // extern "C"
