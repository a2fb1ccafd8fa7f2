#pragma once

#include <functional>

// Runs `work` on the connection layer's own small thread pool: channel set-up (reading the
// certificates, making the channel) and dropping call contexts off gRPC's callback threads.
// Never QThreadPool::globalInstance(): QtConcurrent and the picture decoders fill that one, and a
// busy global pool must not hold a channel set-up past its wait limit. Answers false (and runs
// nothing) when the process is ending and the pool is gone. Any thread.
bool runHousekeeping(std::function<void()> work);
