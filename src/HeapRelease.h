#pragma once
// Handing freed heap memory back to the system (glibc's allocator).
//
// After a large import, malloc_trim alone left megabytes of free memory in the
// arenas of the threads that had done the work. A thread that frees a large
// block while the trim threshold is zero has its own arena trimmed as well,
// which took a server at rest after a scan of 12,000 files from 35-48 MiB of
// private memory to 29-32. The thresholds are fixed for the process (glibc
// otherwise raises them with the largest block freed, up to 32 MiB mapped
// and 64 MiB kept free on an arena's top), so that the moment at zero does
// not leave them wherever they had grown to.
namespace ZORVA {

// Blocks from 4 MiB on are mapped on their own (and unmapped when freed); an
// arena keeps at most 8 MiB free on top while work goes on. Called once at
// start, before the threads; ReleaseHeap sets the same.
void UseFixedHeapThresholds();

// Gives back the free pages of every arena, and with `ownArenaTop` the free
// top of the calling thread's arena too.
void ReleaseHeap(bool ownArenaTop);

}  // namespace ZORVA
