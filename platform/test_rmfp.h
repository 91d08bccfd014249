// test_rmfp: our stand-in for the platform's media player.
//
// The box's controller starts the player as "test_rmfp", feeds it on the
// player command queue (50), asks it to quit on the player key queue (51)
// and reads its reports on the player report queue (52). This stand-in
// behaves towards the controller as the player does, without decoding
// anything:
//
// - It runs only under a box root. While it runs it keeps the marker file
//   <root>/tmp/rmfp.record, so the controller knows the quit key is taken.
// - Queue 50 is read in arrival order from the start. Each message is
//   recorded in the journal on arrival as "test_rmfp:cmd" with its kind
//   (ARG, FILE, START, FAIL or the number), text, value and port, so the
//   journal holds every argument package exactly as it came.
//   RMFP_CMD_ARG words are the command line, RMFP_CMD_FILE entries the play
//   list; RMFP_CMD_START plays what came before it (a later START replaces
//   what plays); RMFP_CMD_FAIL means no playback follows: the player reports
//   its exit and ends.
// - Playing: the command line's file words (words that are neither options
//   nor option values, e.g. the filler clip) play once first, when they
//   exist (an absent one is journaled as "test_rmfp:skip"); then the list
//   plays in order, again and again.
// - Each file plays for the time it carries: a first line
//   "BOXMEDIA seconds=N" gives N seconds; any other file plays one second
//   per 64 KiB begun (at least one second). A live-camera entry (non-zero
//   port) plays for its entry's play time (at least one second). Times and
//   waits are on the box clock, so a test clock file speeds them up.
// - Reports, in this order for each file: RMFP_NEXT (the file starts),
//   RMFP_CT_FINISH (its time is over), RMFP_PLAY_END (with the real start
//   and end times). A file that cannot be opened is reported with
//   RMFP_ERROR "cannot open <file>"; a whole pass without a playable file
//   ends playing. A file that goes away while it plays, or a storage folder
//   (/opt) that is no longer there, is reported once with
//   RMFP_STORAGE_NOT_AVAILABLE, and playing stops.
// - Live cameras: for an entry with a stream port it sends the 560-byte
//   start datagram (type word 1, code 0 start_send_frame) to 127.0.0.1 at
//   that port, counts the bytes that arrive on the pipe <root>/dev/123 while
//   the entry plays, sends the stop datagram (code 1) at the end and journals
//   "test_rmfp:stream" with the port and the byte count. When the stand-ins'
//   settings (/etc/standin.conf) carry CAMERA_KEEP=<box path>, every byte
//   read from the pipe is also appended to that file.
// - Keys on queue 51: 81 ("Q") quits. Two keys are ours, to let tests stand
//   for the player's failures: 69 ("E") reports RMFP_ERROR with the key's
//   text (vp3, or "error requested"), 83 ("S") reports the loss of the
//   storage. Any other key is journaled as "test_rmfp:key".
// - SIGUSR1, SIGTERM and SIGINT quit as the key does. With the line
//   RMFP_IGNORES_SIGUSR1=1 in <root>/etc/standin.conf it stands for a hung
//   player: SIGUSR1 is ignored (the quit key and SIGTERM still work). Quitting reports
//   RMFP_EXIT, journals "test_rmfp:exit" with the reason ("key", "signal",
//   "fail"), removes the marker and ends with status 0.
#pragma once

#include <string>
#include <vector>

namespace rmfp_standin {

// The time a media file plays, in seconds: its header, else its size (see
// above); -1 when it cannot be opened.
double media_seconds(const std::string& host_path);

// The file words of a player command line: every word that is neither an
// option ("-window" ...) nor one of an option's values.
std::vector<std::string> file_words(const std::vector<std::string>& words);

// The stream control datagram (560 bytes) with a code: 0 start, 1 stop.
std::vector<unsigned char> stream_datagram(int code);

}  // namespace rmfp_standin
