// The fast CRC-32 needs instructions of much later processors than the 386
// this program is built for: it is never offered.
#include "platform/platform.h"

bool platform_has_carryless_multiply(void) { return false; }
