// Scenario playback set-up: the content thread fun_XMLParser (declared in
// stagehand.h) parses the scenario chosen in tid_xml / PlayBackPath, sends
// the front end one content command per zone item on the content queue,
// hands the video and camera items to the media player as one argument set
// on the player command queue, starts the camera recorders, and ends.
#pragma once

#include <atomic>

// The first stream control port; each further camera item gets the next.
constexpr int CAMERA_FIRST_PORT = 14000;

// Number of camera recorders the last scenario started (or the negative
// result of the camera list).
extern std::atomic<int> num_for_nvr_clients;

// 2 when the zone count of the last parsed scenario is exactly 1, else 1.
int CheckIfMultiZone();
