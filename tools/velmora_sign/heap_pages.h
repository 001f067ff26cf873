// The heap of a short-lived velmora-sign run, taken from the system in large pages.
#pragma once

// Reading a document of tens of thousands of objects grows the heap by tens of megabytes in a
// fraction of a second, and every 4 KB page of it costs a page fault (on a virtual machine,
// several microseconds each: a fifth of the whole signing of such a document). Called first
// in main, this asks glibc to grow the heap in one 64 MB step and marks that stretch for
// transparent huge pages, so the kernel hands it out 2 MB at a time where its setting allows
// ("madvise" or "always"). Nothing is taken up front: pages still come as they are touched.
// Elsewhere (Windows, other C libraries) it does nothing.
void prefer_huge_heap_pages();
