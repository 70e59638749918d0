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
// Wakes the thread from its input wait (FTDI input, serial port, or
// threadWaitWake) without pausing it, so that it looks at its state again at
// once (a stop request, a link just opened).  A wake asked for while the
// thread is busy is kept until its next wait, which then returns at once.
void wakeThread(int handle);
// Safe points: the calling worker thread parks here while suspended.
void threadSafePoint();
// Sleeps ms milliseconds (a safe point before and after, and a suspension
// asked for during the sleep parks the thread at once).
void threadSleep(int ms);
// Waits for the thread to end (at most timeoutMs); true when it has ended.
bool joinThread(int handle, int timeoutMs);

// Sleeps until timeoutMs passes, or the calling worker thread is woken
// (wakeThread) or asked to park (it parks first).  Returns true when it ended
// early for one of those.  On other threads: a plain sleep.
bool threadWaitWake(int timeoutMs);

// Platform layer only: an event descriptor that becomes readable when the
// calling worker thread is asked to park or is woken (-1 on other threads).
// Waits that block in poll() add it, so that neither is held up by them.
int threadWakeFd();
// Platform layer only: what a wait does after the wake descriptor fired,
// having first let go of anything a parked thread must not hold: parks while
// the thread is suspended, then takes a pending wake request.
enum class WakeKind { None, Parked, Woken };
WakeKind threadTakeWake();
// Platform layer only: waits until fd is readable (or reports a hang-up or
// an error), timeoutMs passes, or the wake descriptor of the calling worker
// fires.  fd -1 waits on the wake descriptor alone.  Never parks by itself.
enum class FdWait { Ready, Timeout, Wake };
FdWait pollWithWake(int fd, int timeoutMs);

// Platform layer only: a descriptor that a producer makes readable (signal)
// and a waiter empties (clear) before it sleeps in pollWithWake on fd().
// Both are called under the lock of the state it stands for (which also
// guards its own flag), so that no signal is lost between a waiter's look at
// that state and its sleep.  Keep it in a shared_ptr when a waiter may still
// poll it after its owner has let it go.
class WakeSignal {
public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  int fd() const { return fd_; }
  void signal();
  void clear();

private:
  int fd_ = -1;
  bool armed_ = false; // written and not yet emptied: no system call to repeat either
};

} // namespace plat
