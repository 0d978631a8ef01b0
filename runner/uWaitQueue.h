// Items handed from several threads to one that waits for them, in the order they came.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

template <class T>
class TWaitQueue {
public:
    void Push(T item)
    {
        {
            const std::lock_guard<std::mutex> guard(FMutex);
            FItems.push_back(std::move(item));
        }
        FArrived.notify_one();
    }
    // The first item, waiting up to timeout for one; nothing when none came.
    std::optional<T> Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        if (!FArrived.wait_for(lock, timeout, [this] { return !FItems.empty(); }))
            return std::nullopt;
        T item = std::move(FItems.front());
        FItems.pop_front();
        return item;
    }

private:
    std::mutex FMutex;
    std::condition_variable FArrived;
    std::deque<T> FItems;
};
