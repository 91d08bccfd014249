#include "scenario.h"

#include "boxclock.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "rmfp.h"
#include "senders.h"
#include "stagehand.h"
#include "xmlparser.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

std::atomic<int> num_for_nvr_clients{0};

namespace {

struct Window {
  int x = 0, y = 0, width = 0, height = 0;
};

bool for_front_end(uint32_t type) {
  switch (type) {
    case ITEM_PHOTO:
    case ITEM_MESSAGE:
    case ITEM_BACKGROUND:
    case ITEM_RSS:
    case ITEM_IN_COUNT:
    case ITEM_STAY_COUNT:
    case ITEM_WEATHER:
    case ITEM_PHOTO_CURRENCY:
    case ITEM_CSV_CURRENCY:
      return true;
    default:
      return false;
  }
}

bool for_player(uint32_t type) { return type == ITEM_VIDEO || type == ITEM_IPCAM; }

uint32_t command_of(uint32_t type) {
  switch (type) {
    case ITEM_PHOTO: return CMD_Media;
    case ITEM_MESSAGE: return CMD_Msg_Media_New;
    case ITEM_BACKGROUND: return CMD_BG_Media;
    case ITEM_RSS: return CMD_Msg_Rss_Media;
    case ITEM_IN_COUNT: return CMD_Msg_Rss_WebReport_in_count;
    case ITEM_STAY_COUNT: return CMD_Msg_Rss_WebReport_stay_count;
    case ITEM_WEATHER: return CMD_Weather_Media;
    case ITEM_PHOTO_CURRENCY: return CMD_Media_Currency;
    case ITEM_CSV_CURRENCY: return CMD_Media_CurrencyCSV;
    default: return 0;
  }
}

// Items whose file lies in the scenario folder; the others are given as
// written (feeds, web-report base URLs, city codes, CSV sources).
bool file_in_folder(uint32_t type) {
  return type == ITEM_PHOTO || type == ITEM_MESSAGE || type == ITEM_BACKGROUND || type == ITEM_PHOTO_CURRENCY;
}

void send_count(uint32_t code, int x, int y) {
  MsgContentBuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.cmdtype = code;
  m.x = x;
  m.y = y;
  Call_Adv_Package(&m);
}

void send_word(const char* word, int value) { Send_Player(RMFP_CMD_ARG, word, value); }

void send_number(int n, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", n);
  send_word(text, value);
}

// The kernel's page cache is dropped after parsing, as the box does before
// the player starts; each value is written as "echo N >" would.
void drop_caches() {
  std::string file = box::path("/proc/sys/vm/drop_caches");
  for (const char* v : {"0\n", "1\n", "2\n"}) {
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n;
    do {
      n = write(fd, v, std::strlen(v));
    } while (n < 0 && errno == EINTR);
    close(fd);
  }
}

void error_path(const char* path) {
  std::printf("parse %s fail......\n", path);
  Call_RMFP(RMFP_CMD_FAIL);
  Call_MsgBox_Key(LAN_MSG_ERROR_TO_PLAY);
  Call_Adv(CMD_BACKTO_MENU);
}

// Parses the scenario file and, in format 1.5, its zone files. 1 on
// success; 0 with the path that failed.
int parse_scenario(char* buff, const char* xml, const char* folder, char (&failed)[256]) {
  if (parse_xml(buff, XML_PARSE_BUFFER, xml) != 1) {
    boxtext::copy_text(failed, xml);
    return 0;
  }
  if (new_xml_is_in != 1) return 1;
  char path[256];
  for (int n = 0; n < xml_zone_presents; ++n) {
    current_zone_num = n;
    if (std::snprintf(path, sizeof path, "%s/zone%d/content.xml", folder, n) >= int(sizeof path))
      std::printf("zone path cut to %s\n", path);
    if (parse_xml(buff, XML_PARSE_BUFFER, path) != 1) {
      boxtext::copy_text(failed, path);
      return 0;
    }
  }
  current_zone_num = 99;
  if (std::snprintf(path, sizeof path, "%s/zone%d/content.xml", folder, 99) >= int(sizeof path))
    std::printf("zone path cut to %s\n", path);
  if (parse_xml(buff, XML_PARSE_BUFFER, path) != 1) std::printf("parse %s fail......\n", path);
  return 1;
}

}  // namespace

int CheckIfMultiZone() { return xml_zone_presents == 1 ? 2 : 1; }

void* fun_XMLParser(void*) {
  char xml[256];
  char folder[256];
  int out_manner, ratio;
  {
    std::lock_guard<std::mutex> l(settings_lock());
    boxtext::copy_text(xml, tid_xml);
    boxtext::copy_text(folder, PlayBackPath);
    out_manner = output_manner;
    ratio = loop_ratio;
  }

  // A fresh parser state, zone table and item list.
  reset_parser_state();
  free_content_list();
  std::memset(scenario_zone, 0, sizeof scenario_zone);
  boxtext::copy_text(xml_scenario_folder, folder);
  Tag_fun_XMLParser = 1;

  // The scenario and its zone files, with the box's 98,304-byte buffer.
  std::unique_ptr<char[]> buff(new (std::nothrow) char[XML_PARSE_BUFFER]);
  char failed[256] = "";
  if (buff == nullptr) {
    std::printf("no memory for the scenario buffer\n");
    boxtext::copy_text(failed, xml);
  }
  if (buff == nullptr || parse_scenario(buff.get(), xml, folder, failed) != 1) {
    error_path(failed);
    free_content_list();
    Tag_fun_XMLParser = 0;
    return nullptr;
  }
  buff.reset();

  // The kernel is asked to drop its caches, so playback starts with the memory free.
  drop_caches();

  // Counts, the video window, and the camera items' control ports.
  int NumForAdv = 0, NumForRMFP = 0;
  Window win;
  int next_port = CAMERA_FIRST_PORT;
  bool has_camera = false;
  char camera_list[256] = "";
  for (ContentItemNode* n = ptrHeader; n != nullptr; n = n->next) {
    if (n->type == ITEM_NONE || n->type > ITEM_TYPE_LAST) continue;
    if (for_front_end(n->type)) {
      ++NumForAdv;
    } else if (for_player(n->type)) {
      ++NumForRMFP;
      win = {n->x, n->y, n->width, n->height};
      if (n->type == ITEM_IPCAM) {
        n->speed = next_port++;
        item_media_path(folder, n->text1, camera_list);
        has_camera = true;
      }
    }
  }
  std::printf("NumForAdv is %d, NumForRMFP is %d\n", NumForAdv, NumForRMFP);

  // One stream recorder per camera of the list.
  if (has_camera) {
    int started = bring_up_nvr_client(camera_list, 0);
    num_for_nvr_clients = started;
    std::printf("Bring Up %d nvr_clients.......\n", started);
  }

  // The front end forgets the old scenario and begins the new one.
  send_count(CMD_CONTENT_DELETE, NumForAdv, 0);
  send_count(CMD_CONTENT_START, NumForAdv, rotate_presents);

  // One content command per front-end item; the player's file list (the
  // items themselves: their paths are made as they are sent).
  std::memset(&MyRMFPVCTBuf, 0, sizeof MyRMFPVCTBuf);
  std::vector<const ContentItemNode*> files;
  int start_value = 0;
  MsgContentBuf m;
  for (ContentItemNode* n = ptrHeader; n != nullptr; n = n->next) {
    if (for_front_end(n->type)) {
      std::memset(&m, 0, sizeof m);
      m.msgtype = 1;
      m.cmdtype = command_of(n->type);
      if (file_in_folder(n->type)) item_media_path(folder, n->text1, m.filename);
      else boxtext::copy_text(m.filename, n->text1);
      if (n->type == ITEM_IN_COUNT || n->type == ITEM_STAY_COUNT) boxtext::copy_text(m.page_name, folder);
      else boxtext::copy_text(m.page_name, n->text2);
      m.x = n->x;
      m.y = n->y;
      m.width = n->width;
      m.height = n->height;
      m.time_interval = n->play_time;
      m.speed = n->speed;
      m.direction = n->direction;
      m.transition = n->transition;
      if (n->type == ITEM_MESSAGE || n->type == ITEM_RSS || n->type == ITEM_IN_COUNT || n->type == ITEM_STAY_COUNT) {
        m.rss_txt_bgColor = n->bg_color;
        m.rss_txt_fgColor = n->font_color;
      }
      if (n->type == ITEM_BACKGROUND) {
        m.time_interval = win.x;
        m.speed = win.y;
        m.direction = win.width;
        m.transition = win.height;
        if (win.width != 0 && win.height != 0) std::printf("Sending BG  x,y,w,h to BG IMAGE:%s\n", m.filename);
      }
      Call_Adv_Package(&m);
      if (n->type == ITEM_PHOTO) start_value = n->transition;
    } else if (for_player(n->type)) {
      win = {n->x, n->y, n->width, n->height};
      if (n->type == ITEM_IPCAM) {
        char path[256];
        item_media_path(folder, n->text1, path);
        std::printf("Media_Live_Nvr CAM Port is %d\n", n->speed);
        std::printf("Media_Live_Nvr FileName is %s\n", path);
      }
      files.push_back(n);
    }
  }

  // The scenario is complete: the front end plays it around the video
  // window, and the player thread starts the player, which is given time to
  // open its queues. A stop that came first (the menu key) cancels both.
  bool playing = Playback_Step([&] {
    send_count(CMD_CONTENT_END, NumForAdv, 0);
    send_count(CMD_CONTENT_PLAY, win.width, win.height);
    if (NumForRMFP > 0) Register_RMFP_ON();
  });
  if (!playing) std::printf("playback was stopped during its set-up: it does not start\n");
  else boxclock::sleep_ms(2000);

  // The player's argument set.
  if (playing && NumForRMFP > 0 && !files.empty() && !Playback_Cancelled()) {
    send_word("-window", 0);
    send_number(win.x, 1);
    send_number(win.y, 2);
    send_number(win.width, 3);
    send_number(out_manner == 6 ? win.height / 2 : win.height, 4);  // interlaced HDMI
    for (const char* w : {"-fixvop", "90000", "3000"}) send_word(w, 0);
    if (ratio == 1)
      for (const char* w : {"-cutstrips", "0", "0", "-strips", "0", "0"}) send_word(w, 0);
    for (const char* w : {"-cc", "off", "/kyx/SDK/black1.h264"}) send_word(w, 0);
    char path[256];
    for (const ContentItemNode* f : files) {
      item_media_path(folder, f->text1, path);
      Send_Player(RMFP_CMD_FILE, path, f->play_time, f->type == ITEM_IPCAM ? f->speed : 0);
    }
    Send_Player(RMFP_CMD_START, nullptr, start_value);
  }

  // Set-up is over: the item list goes.
  free_content_list();
  Tag_fun_XMLParser = 0;
  return nullptr;
}
