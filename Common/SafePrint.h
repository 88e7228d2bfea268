#pragma once
// Console lines printed by the main thread: the caller's text is copied into a work item on the
// main queue, and the main thread later writes it followed by "\n". Callers never wait; lines
// print one at a time in the order they were submitted.

#include <string_view>

// Any thread (the render thread only on error paths: it allocates and takes the queue's lock).
void safeprint(std::string_view message);
// Any thread. The same as safeprint; the image loader and the folder check use this one.
void debugprint(std::string_view message);
