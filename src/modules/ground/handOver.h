#pragma once
// Hand-overs between threads that ThreadSanitizer cannot see: an object passed to a thread of a
// library that is not built for the sanitizer and handed back, ordered by that library's own
// locking (libvips' semaphores, which the suppressions hide with the rest of libvips). HAND_OVER
// marks the point where this thread gives the object up, TAKE_OVER the point where a thread takes
// it (it sees everything done to the object before the last HAND_OVER). Both do nothing outside a
// ThreadSanitizer build.
#if defined(__SANITIZE_THREAD__)
#define PICTEXA_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PICTEXA_TSAN_BUILD 1
#endif
#endif

#ifdef PICTEXA_TSAN_BUILD
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define HAND_OVER(object) __tsan_release(const_cast<void*>(static_cast<const void*>(object)))
#define TAKE_OVER(object) __tsan_acquire(const_cast<void*>(static_cast<const void*>(object)))
#else
#define HAND_OVER(object) static_cast<void>(object)
#define TAKE_OVER(object) static_cast<void>(object)
#endif

// The object taken over for a scope (a library's call into this program on its own thread) and
// handed back at the scope's end.
class TakenOver {
public:
    explicit TakenOver(const void* object) : object_(object) { TAKE_OVER(object_); }
    ~TakenOver() { HAND_OVER(object_); }
    TakenOver(const TakenOver&) = delete;
    TakenOver& operator=(const TakenOver&) = delete;

private:
    const void* object_;
};
