#pragma once

namespace corvana {

// A host serves many sessions a day and every session starts new media streaming threads. glibc
// gives new threads malloc arenas of their own (up to eight per core) and keeps what those
// threads freed cached there, so the resident size climbs long after the memory is free
// (measured over ten sessions: 74 → 188 MB with the default; 60 → 101 MB with two arenas on a
// loaded machine; flat with one). One arena it is: each thread's malloc cache (tcache) still
// serves small allocations without the arena lock. Call first thing in main, before any thread
// exists. Does nothing outside glibc.
void limitMallocArenas();

} // namespace corvana
