#pragma once
// Hand-overs between threads that ThreadSanitizer cannot see, ordered by the locking of a library
// that is not built for the sanitizer: an object passed to a thread of libvips and handed back
// (libvips' semaphores, which the suppressions hide with the rest of libvips), what a worker
// passes to the GUI thread in a queued call (the lock of Qt's event queue: callQueued). HAND_OVER
// marks the point where this thread gives the object up, TAKE_OVER the point where a thread takes
// it (it sees everything done to the object before the last HAND_OVER). Both do nothing outside a
// ThreadSanitizer build.
#include <QObject>

#include <utility>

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

// Runs call on receiver's thread, queued (a worker's word to the GUI thread), with everything this
// thread did before, what call captured among it, handed over with it: the lock of Qt's event
// queue that orders the two is not seen by the sanitizer. Qt moves the call into an object of its
// own on this thread, runs it on receiver's thread, and frees it (what call captured with it) on
// whichever thread lets go of it last, without a run when receiver went first. So each object
// hands itself over wherever it is made, built or moved into, and takes itself over before any
// of its members is read, to run or to be destroyed.
template <typename Call>
class QueuedCall {
public:
    explicit QueuedCall(Call call) : call_(std::move(call)) { HAND_OVER(this); }
    QueuedCall(QueuedCall&& other) noexcept : call_(std::move(other.call_)) { HAND_OVER(this); }
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall& operator=(const QueuedCall&) = delete;
    // A call's captures cannot be assigned (a lambda's): Qt only moves the object into its own.
    QueuedCall& operator=(QueuedCall&&) = delete;
    ~QueuedCall() { TAKE_OVER(this); }
    void operator()() {
        TAKE_OVER(this);
        call_();
        HAND_OVER(this);  // to the thread that frees it, should that be the worker
    }

private:
    Call call_;
};

template <typename Call>
void callQueued(QObject* receiver, Call call) {
    QMetaObject::invokeMethod(receiver, QueuedCall<Call>(std::move(call)), Qt::QueuedConnection);
}
