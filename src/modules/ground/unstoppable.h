#pragma once
// The calls that nothing stops once they have begun (x265 codes a HEIC picture in one call,
// libimagequant counts a picture's colours in one), kept so that the end of the program (ending.h)
// does not wait for them, and the count of the threads that the end does wait for, which leaves a
// thread out while it is inside such a call: one record under one lock, so that no call begins or
// ends unseen by the end. The threads' unit (backgroundThreads.h) counts here every thread it
// starts and waits here at the end; standing beside the end, below the threads, the registry is
// open to the codecs and the image layer, whose calls these are.
#include <chrono>
#include <functional>
#include <vector>

// Runs call, which nothing stops once it has begun, so that it does not hold the end: on a counted
// thread, the end's wait (waitForCountedThreads) does not count the thread while it is inside such
// a call, the end lets every such call go as it begins, and a thread whose call returns after that
// goes no further (it waits for the process to exit), since what it would touch next (its output,
// files the end removed) is no longer its own. Once the end has begun no such call starts. A call
// of runUnstoppable made inside call is part of it.
void runUnstoppable(const std::function<void()>& call);
// Runs body on a counted thread; should the end let the thread go inside a call of runUnstoppable
// during body, instead runs once in its place, on the end's thread, as the end begins: what the
// thread would have done on its way out and now never does (a record's result, a count that
// another thread waits on), so that nothing waits for it. Inside body, a nested runWithStandIn's
// instead takes the place of this one until it returns.
void runWithStandIn(const std::function<void()>& body, const std::function<void()>& instead);
// The calls of runUnstoppable under way on counted threads.
int unstoppableCalls();

// A thread the end waits for is counted from before it starts (countThread) until its very last
// step (uncountThread), and marks itself as it begins (markThisThreadCounted), so that its calls
// of runUnstoppable leave it out of the count.
void countThread();
void uncountThread();
void markThisThreadCounted();
// The counted threads, less those inside a call of runUnstoppable.
int countedThreads();
// Lets go of every call of runUnstoppable under way (the end has begun, so none starts after
// this): what stands in for their threads (runWithStandIn), for the end to run now.
std::vector<const std::function<void()>*> letGoOfUnstoppableCalls();
// Waits up to limit for the count to come to 0; true when it did.
bool waitForCountedThreads(std::chrono::milliseconds limit);
