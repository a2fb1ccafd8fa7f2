#pragma once

#include <coroutine>

// Resumes `waiter` on a later turn of this thread's event loop, never inside the caller.
//
// Cancellations take this way: they start in the destructor of the object that ends (a context, a
// scope), where the resumed chain would run inside a half-destroyed object and could re-enter its
// teardown. A turn later every guard on that object reads as gone. Waiters still queued when the
// application object is destroyed are resumed as it goes (from a post routine), so no frame stays
// suspended for ever. Without an application object, or off its thread, it resumes at once.
void resumeLater(std::coroutine_handle<> waiter);
