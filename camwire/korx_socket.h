// Exact-length transfers on a TCP socket and the socket options the device
// protocol relies on.
#pragma once

// Sends until all `length` bytes are out: 1, or 0 on any failure (EINTR is
// repeated). Never raises SIGPIPE: a peer that has gone away is a failure.
int _Rsend(int s, const void* data, int length, int flags);

// Receives exactly `length` bytes: 1, or 0 when the peer closes, the receive
// time-out passes or any other failure happens (EINTR is repeated; the bytes
// already received stay in the buffer). A length of 0 or less returns 1.
int _Rrecv(int s, void* buffer, int length, int flags, int unused);

void _SetSocketRecvTimeout(int s, unsigned long ms);
void _SetSocketSendTimeout(int s, unsigned long ms);
void _SetSocketTcpNoDelay(int s, bool on);
// true makes the socket non-blocking, false blocking again.
void _SetSocketBlockingMode(int s, bool nonblocking);

// 0 when both texts have the same length and each pair of characters is
// equal or differs only in ASCII letter case, else -1.
int stricmp(const char* a, const char* b);
