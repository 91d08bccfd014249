// Loop-video playback: the media of /opt/Loop_Video played one after another
// in a loop, full screen, by the media player.
//
// The loop-video content thread fun_LoopParser (declared in stagehand.h)
// builds the file list from /opt/Loop_Video/play_list.xml or, without it,
// from the folder itself, orders it by the loop mode (loop_manner: 0 as
// listed, 1 by size, 2 random) and sends the player its argument set on the
// player command queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One file of the loop, in a singly linked list in discovery order.
struct FileLoopAttribute {
  uint32_t size;       // low 32 bits of the file size (0 when it cannot be examined)
  int32_t mtime;       // modification time, not used further
  char name[256];      // box path: /opt/Loop_Video/<file>
  int32_t order;       // play position from 1
  int32_t flag;        // placed by the size sort
  FileLoopAttribute* next;
};

// 1 while fun_LoopParser sets up playback, else 0.
extern std::atomic<int> Tag_fun_LoopParser;

// Sets the order of every node for loop mode 1 (largest first; equal sizes
// keep their list order) or 2 (random); any other mode keeps the discovery
// order the nodes were given. Any number of nodes.
void Begin_Sort_By(FileLoopAttribute* list, int count, int loop_mode);

// Sorts in place, largest first (unsigned), by passes that swap neighbours.
void bubblesort(uint32_t* array, int count);

// The file names of a play list, in file order: each `url` followed by one
// character and a double quote starts a name that runs to the next double
// quote. The whole text is scanned.
std::vector<std::string> Loop_PlayList_Names(const std::string& text);
