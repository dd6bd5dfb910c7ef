#pragma once

namespace wrenfal {

// Has the allocator hand pages back to the system as soon as they are free instead of keeping them for
// later allocations: an idle app then holds what it keeps, not what its last read of the library needed.
// The reads, on a worker, take a few per cent longer. Does nothing where the build brings another
// allocator (the sanitizer builds).
void returnFreedPagesAtOnce();

} // namespace wrenfal
