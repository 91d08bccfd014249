// Key-event input: the controller's key queue (40) -> the relay thread ->
// the FIFO /tmp/event -> the reader thread -> the event ring -> the screen
// loop. The screen loop starts the chain (sp_event_init) and ends it
// (sp_event_close).
#pragma once

#include "sp_types.h"

#include "boxmsg.h"

constexpr int SP_EVENT_RING = 1024;  // at most 1023 events wait

// Makes the FIFO and starts the reader and the relay. 0, or -1 when the
// FIFO cannot be made or the key queue cannot be opened.
int sp_event_init();
// Stops the relay and the reader (without waiting for another key). 0.
int sp_event_close();

// The relay on the key queue.
int spEvent_Init_em862x();
int spEvent_Close_em862x();

// Writes one event text into the FIFO (waits for the reader to be there;
// gives up when it has ended).
void send_pipe_event(const char* text);

// The ring: -1 when full (the event is dropped), -2 when empty.
int sp_event_put(const sp_event* ev);
int sp_event_get(sp_event* ev);

// The relay's receive buffer.
extern mymsgbuf RecvMsgBuffer;
