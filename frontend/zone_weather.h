// The weather zone (thread_playWeather2): asks the weather feed for the
// place's conditions every five minutes and draws the condition's icon and
// the temperature into its zone, or the no-data icon with "No Data" when no
// usable reply comes. The feed's address is the setting WEATHER_FEED_HOST
// (scheme, host and an optional port) in /kyx/weather.ini, read each cycle;
// without it no request is made. The thread ends when the playback it was
// started for is over, STATUS is "gotoMenu" or ShowMSG is "YES" (tested
// every 3 s, and under the screen lock just before each drawing); then it
// returns, which ends its thread.
#pragma once

#include "boxmsg.h"

#include <cstdint>
#include <string>

// What the weather thread takes from the front end's state when it starts.
struct WeatherScene {
  bool background = false;        // the scenario has a background zone
  MsgContentBuf background_zone;  // its record
  uint32_t playback = 0;          // the playback it belongs to (command_loop.h)
};

void thread_playWeather2(const MsgContentBuf& start);
void thread_playWeather2(const MsgContentBuf& start, const WeatherScene& scene);

// The feed host setting: "http://host", "https://host:port"; empty (with a
// line) when /kyx/weather.ini holds none or one that is not that.
std::string weather_feed_host();

// The request for a location code: host + "/forecastrss?w=" + the code
// (percent-encoded) + "&u=c" for Celsius. Empty when longer than 511.
std::string weather_request(const std::string& host, const std::string& location, bool celsius);

// The values of a reply (its raw bytes): the condition's text, code and
// temperature, each empty when missing, longer than 127 characters, or (the
// code) not an optionally signed decimal number.
struct WeatherReply {
  std::string text, code, temp;
};
WeatherReply weather_values(const std::string& reply);

// The icon of a condition code.
std::string weather_icon(const std::string& code);
