#pragma once
#include <coroutine>
#include <exception>

namespace th {

// A waiting routine: a coroutine that pauses on co_await WaitRealSeconds{s}, counting real
// (unscaled) seconds whatever the time scale, but none of a paused game (Time::paused). Start it
// with Component::StartRoutine; the scene resumes it after the Update phase of the first frame
// whose counted time has reached the wake time.
class Routine {
public:
    struct promise_type {
        double waitSeconds = 0;  // set by the last co_await, read by the scheduler
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
    Routine(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }
    // Gives up ownership of the coroutine (to the scheduler).
    Handle Release() {
        Handle h = handle_;
        handle_ = nullptr;
        return h;
    }

private:
    explicit Routine(Handle h) : handle_(h) {}
    Handle handle_;
};

// Awaitable: pause the routine for the given real seconds (0 resumes in the next frame).
struct WaitRealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { h.promise().waitSeconds = seconds; }
    void await_resume() const noexcept {}
};

}  // namespace th
