/*
 * Keeps app/app.h out of the queue's header by forwarding one call.
 */
#include "link/frame_queue.h"

#include "app/app.h"

void Link_RequestFramePass() { RequestFramePass(); }
