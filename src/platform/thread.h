// Worker threads with a cooperative, counted pause.
//
// Linux cannot suspend a thread from outside, so "suspend" here asks the
// thread to park at its next safe point (threadSleep / threadSafePoint /
// waitSerial) and waits, bounded, until it has.  Suspensions nest: the thread
// runs again only after as many resumes as suspends.
//
// Threads live in a registry that is never torn down, and every thread is
// detached: the process may end while a communication thread still runs.
#pragma once

#include <cstdint>

namespace plat {

using ThreadProc = void (*)(int64_t arg);

// Starts proc(arg) on a new thread; returns its handle number (> 0) or 0.
int startThread(ThreadProc proc, int64_t arg = 0);
bool threadRunning(int handle);
// Asks the thread to park and waits until it has parked (at most timeoutMs).
// Returns true when it is parked (or has ended).  Calling it from the thread
// itself only counts the suspension (the thread never parks on itself).
bool suspendThread(int handle, int timeoutMs = 1000);
void resumeThread(int handle);
// Safe points: the calling worker thread parks here while suspended.
void threadSafePoint();
// Sleeps ms milliseconds (a safe point before and after, and a suspension
// asked for during the sleep parks the thread at once).
void threadSleep(int ms);
// Waits for the thread to end (at most timeoutMs); true when it has ended.
bool joinThread(int handle, int timeoutMs);

// Platform layer only: an event descriptor that becomes readable when the
// calling worker thread is asked to park (-1 on other threads).  Waits that
// block in poll() add it, so that a suspension is not held up by them; after
// it fires, the waiter calls threadSafePoint().
int threadWakeFd();

} // namespace plat
