/*
 * Sets mimalloc's decommit delay to zero in builds that define WRENFAL_MIMALLOC.
 */
#include "library/allocator.h"

#ifdef WRENFAL_MIMALLOC
#include <mimalloc.h>
#endif

namespace wrenfal {

void returnFreedPagesAtOnce() {
#ifdef WRENFAL_MIMALLOC
    mi_option_set(mi_option_decommit_delay, 0);
#endif
}

} // namespace wrenfal
