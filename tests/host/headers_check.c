/* The model ABI's headers, compiled as C (C99 and C11, -pedantic-errors) and as C++: a model
 * compiler may emit either. */
#include "host/descriptor.h"
#include "host/host_interface.h"
#include "host/records.h"

/* The headers again: each is guarded, and none defines what another declares. */
#include "host/records.h"
#include "host/descriptor.h"

int headers_check_driver_pending_offset(void);
int headers_check_driver_pending_offset(void) { return (int)offsetof(driver_record, pending); }
