#include "loopvideo.h"

#include "boxclock.h"
#include "boxmsg.h"
#include "boxroot.h"
#include "rmfp.h"
#include "senders.h"
#include "stagehand.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <random>
#include <sys/stat.h>

std::atomic<int> Tag_fun_LoopParser{0};

namespace {

const char kLoopDir[] = "/opt/Loop_Video";
const char kPlayList[] = "/opt/Loop_Video/play_list.xml";
constexpr size_t kPiece = 8192;  // the play list is read in pieces of this size
// A play list is read this far at most: a damaged card may hold a file of
// any size, and the names of thousands of videos fit easily.
constexpr size_t kPlayListLimit = 4u << 20;

// The nodes of one loop, kept alive together and linked in discovery order.
struct LoopList {
  std::vector<std::unique_ptr<FileLoopAttribute>> nodes;

  FileLoopAttribute* head() const { return nodes.empty() ? nullptr : nodes.front().get(); }

  // Adds a node for /opt/Loop_Video/<file>, its size and time from the file.
  bool add(const std::string& file) {
    char path[256];
    int n = std::snprintf(path, sizeof path, "%s%s/%s", "/opt", "/Loop_Video", file.c_str());
    if (n < 0 || size_t(n) >= sizeof path) {
      std::printf("Loop video [%s]: the path does not fit the player's 256 bytes, skipped\n", file.c_str());
      return false;
    }
    auto node = std::make_unique<FileLoopAttribute>();
    std::memset(node.get(), 0, sizeof(FileLoopAttribute));
    std::memcpy(node->name, path, size_t(n));
    struct stat st;
    if (stat(box::path(path).c_str(), &st) == 0) {
      node->size = uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
      node->mtime = int32_t(st.st_mtime);
    }
    node->order = int32_t(nodes.size() + 1);
    if (!nodes.empty()) nodes.back()->next = node.get();
    nodes.push_back(std::move(node));
    return true;
  }
};

// A play-list name stays inside the loop folder: it may name a file in a
// sub-folder, but never begins at "/" nor climbs with "..".
bool stays_in_folder(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t slash = name.find('/', pos);
    std::string part = name.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (part == "..") return false;
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return true;
}

bool is_text_file(const char* path) { return std::strstr(path, ".txt") != nullptr; }

// Nodes from the play list. False when the file does not open.
bool from_play_list(LoopList* list) {
  FILE* f = std::fopen(box::path(kPlayList).c_str(), "re");
  if (f == nullptr) return false;
  std::printf("Prepare to parse %s....\n", kPlayList);
  std::string text;
  std::vector<char> piece(kPiece);
  size_t n;
  while (text.size() < kPlayListLimit && (n = std::fread(piece.data(), 1, piece.size(), f)) > 0) {
    std::printf("Read %d bytes from play_list.xml\n", int(n));
    text.append(piece.data(), n);
  }
  if (text.size() >= kPlayListLimit && std::fgetc(f) != EOF)
    std::printf("%s: only its first %zu bytes are read\n", kPlayList, text.size());
  std::fclose(f);
  for (const std::string& name : Loop_PlayList_Names(text)) {
    if (name.empty()) continue;
    if (!stays_in_folder(name)) {
      std::printf("Loop video [%s] is outside %s, skipped\n", name.c_str(), kLoopDir);
      continue;
    }
    std::string path = std::string(kLoopDir) + "/" + name;
    if (is_text_file(path.c_str())) continue;
    if (list->add(name)) std::printf("New FileName Add :[%s]\n", name.c_str());
  }
  return true;
}

// Nodes from the folder listing, in the order the listing returns them.
// False when the folder cannot be opened.
bool from_folder(LoopList* list) {
  std::printf("Prepare to parse %s....\n", kLoopDir);
  DIR* d = opendir(box::path(kLoopDir).c_str());
  if (d == nullptr) {
    std::perror("dir\n");
    return false;
  }
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string path = std::string(kLoopDir) + "/" + e->d_name;
    if (is_text_file(path.c_str())) continue;
    list->add(e->d_name);
  }
  closedir(d);
  return true;
}

}  // namespace

std::vector<std::string> Loop_PlayList_Names(const std::string& text) {
  std::vector<std::string> names;
  size_t pos = 0;
  for (;;) {
    size_t at = text.find("url", pos);
    if (at == std::string::npos || at + 4 >= text.size()) break;
    if (text[at + 4] != '"') {
      pos = at + 1;
      continue;
    }
    size_t begin = at + 5;
    size_t close = text.find('"', begin);
    if (close == std::string::npos) break;  // an unfinished name
    names.push_back(text.substr(begin, close - begin));
    pos = close + 1;
  }
  return names;
}

void bubblesort(uint32_t* array, int count) {
  for (int pass = 0; pass + 1 < count; ++pass) {
    bool swapped = false;
    for (int i = 0; i + 1 < count - pass; ++i) {
      if (array[i] < array[i + 1]) {
        std::swap(array[i], array[i + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

void Begin_Sort_By(FileLoopAttribute* list, int count, int loop_mode) {
  if (count <= 0 || list == nullptr) return;
  std::vector<FileLoopAttribute*> nodes;
  for (FileLoopAttribute* p = list; p != nullptr && int(nodes.size()) < count; p = p->next) nodes.push_back(p);
  count = int(nodes.size());

  if (loop_mode == 1) {
    std::printf("Sort By size......\n");
    std::vector<uint32_t> sizes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      sizes[size_t(i)] = nodes[size_t(i)]->size;
      nodes[size_t(i)]->flag = 0;
      std::printf("MyArray[%d] is %u\n", i, sizes[size_t(i)]);
    }
    // Largest first; a stable sort keeps equal sizes in list order, which is
    // the order that placing each sorted size on the first unplaced node of
    // that size gives.
    std::vector<int> by_size(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) by_size[size_t(i)] = i;
    std::stable_sort(by_size.begin(), by_size.end(),
                     [&](int a, int b) { return nodes[size_t(a)]->size > nodes[size_t(b)]->size; });
    std::printf("finish by BubbleSort ......\n");
    for (int j = 0; j < count; ++j) {
      FileLoopAttribute* n = nodes[size_t(by_size[size_t(j)])];
      std::printf("Sorted is %u\n", n->size);
      n->order = j + 1;
      n->flag = 1;
      std::printf("%d is found in the list\n", j);
    }
  } else if (loop_mode == 2) {
    std::mt19937 rng{static_cast<uint32_t>(boxclock::now())};
    std::vector<int> slots(static_cast<size_t>(count), 0);
    for (int pos = 1; pos <= count; ++pos) {
      for (;;) {
        int s = int(rng() % uint32_t(count));
        if (slots[size_t(s)] == 0) {
          slots[size_t(s)] = pos;
          std::printf("randArray[%d] = %d\n", s, pos);
          break;
        }
      }
    }
    for (int i = 0; i < count; ++i) nodes[size_t(i)]->order = slots[size_t(i)];
  } else {
    return;
  }
  for (FileLoopAttribute* n : nodes) std::printf("%s order is %d\n", n->name, n->order);
}

void* fun_LoopParser(void*) {
  Tag_fun_LoopParser = 1;
  // A stop that came first (the menu key) cancels the whole start.
  if (!Playback_Step([] { Call_Adv(CMD_CONTENT_PLAY); })) {
    std::printf("playback was stopped during its set-up: it does not start\n");
    Tag_fun_LoopParser = 0;
    return nullptr;
  }
  std::remove(box::path("/tmp/pLoopVideo.txt").c_str());

  LoopList list;
  const char* tried = kPlayList;
  bool ok = from_play_list(&list);
  if (!ok) {
    tried = kLoopDir;
    ok = from_folder(&list);
  }

  if (ok && !list.nodes.empty() && Playback_Cancelled()) {
    std::printf("playback was stopped during its set-up: the player is not given its files\n");
  } else if (ok && !list.nodes.empty()) {
    std::printf("Brgin to Sort..........................\n");
    Begin_Sort_By(list.head(), int(list.nodes.size()), loop_manner);
    std::printf("Finish Sorting..........................\n");

    Send_Player(RMFP_CMD_ARG, "-cc", 0);
    Send_Player(RMFP_CMD_ARG, "off", 0);
    if (loop_ratio == 1)
      for (const char* w : {"-cutstrips", "0", "0", "-strips", "0", "0"}) Send_Player(RMFP_CMD_ARG, w, 0);

    // By play position; a position that no node holds is passed over.
    std::vector<FileLoopAttribute*> by_order;
    for (FileLoopAttribute* p = list.head(); p != nullptr; p = p->next) by_order.push_back(p);
    std::stable_sort(by_order.begin(), by_order.end(),
                     [](const FileLoopAttribute* a, const FileLoopAttribute* b) { return a->order < b->order; });
    const int interval = splash_Interval;
    for (size_t i = 0; i < by_order.size(); ++i)
      Send_Player(i == 0 ? RMFP_CMD_ARG : RMFP_CMD_FILE, by_order[i]->name, interval);
    Send_Player(RMFP_CMD_FILE, by_order.front()->name, interval);
    Send_Player(RMFP_CMD_START, nullptr, trans_manner);
    std::printf("Prepare to free the sort link....\n");
  } else {
    std::printf("parse %s fail......\n", tried);
    Call_RMFP(RMFP_CMD_FAIL);
    Call_MsgBox_Key(LAN_MSG_ERROR_TO_PLAY);
    boxclock::sleep_s(2);
    Call_Adv(CMD_BACKTO_MENU);
    std::printf("Prepare to free the sort link....\n");
  }
  Tag_fun_LoopParser = 0;
  return nullptr;
}
