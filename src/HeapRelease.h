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
#include <functional>

namespace ZORVA {

// The allocator's per-thread caches and fast bins keep small freed blocks
// marked as used, so neither an arena's consolidation nor malloc_trim can
// give back a page that holds one, and glibc gives each new thread an arena
// of its own (up to eight per core), each keeping a free top. After a scan of
// 12,000 files the server peaked at 55-72 MiB of private memory and held
// 21-22 at rest; without the caches and with at most 16 arenas, 46-55 and
// 17-19, scanning as fast. The dynamic loader reads these settings only
// when a program starts (GLIBC_TUNABLES), so the process starts itself
// again once with them; it returns when it runs so, when the variable names
// them already (whoever started the process chose), or when starting again
// is not possible. Call first in main, before any thread or open file.
void StartWithoutHeapCaches(char** argv);

// Blocks from 4 MiB on are mapped on their own (and unmapped when freed); an
// arena keeps at most 16 MiB free on top while work goes on. A page of 2,000
// tracks of a listing takes 10-11 MiB of a server worker's arena at its
// height; with 8 MiB kept, every page gave that back and faulted it in again,
// which was two thirds of the page's time. The library's hand-back at rest
// still returns it. Called once at start, before the threads; ReleaseHeap
// sets the same.
void UseFixedHeapThresholds();

// Gives back the free pages of every arena, and with `ownArenaTop` the free
// top of the calling thread's arena too.
void ReleaseHeap(bool ownArenaTop);

// ReleaseHeap(true) around `freeing`: what it frees into other threads'
// arenas (a cache that a worker filled, say) trims their tops as well. It
// must not call ReleaseHeap itself.
void HandBackWhileFreeing(const std::function<void()>& freeing);

}  // namespace ZORVA
