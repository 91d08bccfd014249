// streamtap: one per camera of a scenario. It logs in to a camera or
// recorder through camwire (opened at run time by file name), keeps the login
// alive and logs in again after a failure or a lost link; while somebody has
// asked for video on its stream control port, each H.264 frame is cleaned of
// the camera's trailers, its SPS patched, and appended to the output file
// (the media player's pipe /dev/123). Every 10 seconds it reports its
// connection state in a stream status datagram.
//
//   streamtap ip port user_name password cam_num file_name comm_port
#pragma once

#include <atomic>
#include <pthread.h>

enum {
  CONN_STATUS_CONNECTING = 0xC001,  // at start and at every connect attempt
  CONN_STATUS_LOGIN_OK = 0xC002,
  CONN_STATUS_LOGIN_FAIL = 0xC003,  // failed, lost or dropped
};

// The process-wide state. Each set operation takes the field's own lock;
// each get reads the field without one (the fields are atomic).
struct _System_Variable_ {
  char lib_name[32];
  char ip_address[64];
  int port;
  char user_name[64];
  char password[64];
  int cam_num;
  char file_name[32];
  int comm_port;
  int sock_d;  // the control socket; -1 when none
  std::atomic<int> conn_status;
  std::atomic<int> reconnect;  // 1: drop the connection and log in again
  pthread_mutex_t conn_status_lock;
  pthread_mutex_t reconnect_lock;
  void (*set_conn_status)(int status);
  int (*get_conn_status)();
  void (*set_reconnect)(int flag);
  int (*get_reconnect)();
  int (*send_cmd)(int code);  // 2 sends the status datagram
};

extern _System_Variable_ init_var;

// The whole program; returns only for the usage line (0) or a refused
// argument (1). It ends with status 1 on an exit request or a library it
// cannot bind.
int streamtap_main(int argc, char** argv);
