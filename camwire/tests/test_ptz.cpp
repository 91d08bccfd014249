// The dome command generators: every operation of every protocol at the
// interface's speeds and outside them, the frames' edge cases, the fields
// that cannot carry a preset, the address checks and the choice of a
// generator by the dome's protocol name.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "PTZCmdGen.h"
#include "vtable_slot.h"

namespace {

typedef IPTZCmdGen::CMD_DATA CMD_DATA;
typedef std::vector<U8> Frame;

// The values index kOpNames and the rows of a Protocol, so the order must match the name table;
// kOpCount has to stay last because it sizes both.
enum Op {
  kPanLeft, kPanRight, kTiltUp, kTiltDown, kPanStop, kTiltStop, kZoomIn, kZoomOut, kZoomStop, kFocusNear,
  kFocusFar, kFocusStop, kHome, kSlopeRightUp, kSlopeLeftUp, kSlopeRightDown, kSlopeLeftDown, kSlopeStop,
  kAutoFocus, kPresetGo, kOpCount
};
const char* const kOpNames[kOpCount] = {
    "PanLeft", "PanRight", "TiltUp", "TiltDown", "PanStop", "TiltStop", "ZoomIn", "ZoomOut", "ZoomStop",
    "FocusNear", "FocusFar", "FocusStop", "Home", "SlopeRightUp", "SlopeLeftUp", "SlopeRightDown",
    "SlopeLeftDown", "SlopeStop", "AutoFocus", "PresetGo"};

// Every row of the tables below asks for this preset.
const unsigned kPreset = 37;

// Turns an Op into the matching method call, so the tests can loop over operations. One-axis moves
// take speedX alone, the diagonals use both speeds, and preset matters to PresetGo only.
CMD_DATA Call(IPTZCmdGen& g, Op op, int speedX, int speedY, unsigned preset = kPreset) {
  CMD_DATA d;
  // Clearing first means that an operation which writes nothing reads as zero frames and not as
  // leftover stack contents.
  std::memset(&d, 0, sizeof(d));
  switch (op) {
    case kPanLeft: g.PanLeft(speedX, d); break;
    case kPanRight: g.PanRight(speedX, d); break;
    case kTiltUp: g.TiltUp(speedX, d); break;
    case kTiltDown: g.TiltDown(speedX, d); break;
    case kPanStop: g.PanStop(d); break;
    case kTiltStop: g.TiltStop(d); break;
    case kZoomIn: g.ZoomIn(speedX, d); break;
    case kZoomOut: g.ZoomOut(speedX, d); break;
    case kZoomStop: g.ZoomStop(d); break;
    case kFocusNear: g.FocusNear(speedX, d); break;
    case kFocusFar: g.FocusFar(speedX, d); break;
    case kFocusStop: g.FocusStop(d); break;
    case kHome: g.Home(d); break;
    case kSlopeRightUp: g.SlopeRightUp(speedX, speedY, d); break;
    case kSlopeLeftUp: g.SlopeLeftUp(speedX, speedY, d); break;
    case kSlopeRightDown: g.SlopeRightDown(speedX, speedY, d); break;
    case kSlopeLeftDown: g.SlopeLeftDown(speedX, speedY, d); break;
    case kSlopeStop: g.SlopeStop(d); break;
    case kAutoFocus: g.AutoFocus(d); break;
    case kPresetGo: g.PresetGo(preset, d); break;
    case kOpCount: break;
  }
  return d;
}

// Copies the used part of each command buffer. The limit of four stops a wrong cmdCount from
// running the loop far out of bounds.
std::vector<Frame> Frames(const CMD_DATA& d) {
  std::vector<Frame> out;
  for (U32 i = 0; i < d.cmdCount && i < 4; ++i) out.emplace_back(d.cmd[i], d.cmd[i] + d.cmdLen[i]);
  return out;
}

// Gives text such as [FF 01 00][83 81], so a failed comparison shows the bytes and where one frame
// ends. No frames give an empty string, which is how "sends nothing" is compared.
std::string Hex(const std::vector<Frame>& frames) {
  std::string s;
  for (const Frame& f : frames) {
    s += "[";
    for (size_t i = 0; i < f.size(); ++i) {
      // Room for a space, two digits and the NUL.
      char b[4];
      std::snprintf(b, sizeof(b), i ? " %02X" : "%02X", f[i]);
      s += b;
    }
    s += "]";
  }
  return s;
}

Frame Bytes(std::initializer_list<U8> b) { return Frame(b); }

// How the last byte of a frame is made from the bytes before it.
enum Check { kNoCheck, kSumAll, kSumAfterSync, kXorAll };

// One protocol as its command table gives it. Frames are written as byte
// patterns: two hex digits are a byte; "A" the address byte; "S" the speed
// byte of a one-axis operation, "X" and "Y" the pan and tilt bytes of a
// diagonal; for the raw-speed protocol "S0" and "0S" the speed in the high
// or low nibble and "YX" both speeds; "C" the check byte.
struct Protocol {
  const char* name;
  // The number handed to the generator, which often differs from the byte on the wire in
  // addressByte: 17 is sent as 01 by the first protocol and 2 as 83 by the second.
  int address;
  U8 addressByte;
  // Expected in cmdInterval, unless the operation is listed in pairOps.
  U32 pause;
  int table[5];  // the byte sent for speeds 1 to 5; empty for raw speeds
  int other;     // the byte sent for any other speed
  Check check;
  // The frames of an operation in sending order. An empty list is an expectation too: the
  // generator must produce no frame.
  std::vector<const char*> rows[kOpCount];
  std::vector<Op> pairOps;  // operations whose frames are followed by a longer pause
  U32 pairPause;
};

struct Speeds {
  int x, y;
};
// The interface's speeds 1, 3 and 5 and the out-of-table 0 and 9, with a
// different speed on the second axis of a diagonal.
const Speeds kSpeeds[] = {{1, 5}, {3, 1}, {5, 9}, {0, 3}, {9, 0}};

// Translates an interface speed into the byte expected on the wire. With the table {6, 5, 4, 3, 1}
// and other 4, speed 1 gives 6, speed 5 gives 1, and 0 or 9 gives 4. A table starting with 0 marks
// a raw-speed protocol, where 9 stays 9, so a real table must not begin with 0.
int SpeedByte(const Protocol& p, int speed) {
  if (p.table[0] == 0) return speed & 0xFF;  // raw
  return (speed >= 1 && speed <= 5) ? p.table[speed - 1] : p.other;
}

// Builds the expected frame from left to right. "FF A 00 04 S 00 C" with address byte 01, speed
// byte 1F and the check that skips the sync byte becomes FF 01 00 04 1F 00 24, since 01 + 04 + 1F
// is 24.
Frame Expand(const Protocol& p, const char* pattern, Speeds s) {
  Frame f;
  std::istringstream in(pattern);
  std::string tok;
  const int sx = SpeedByte(p, s.x), sy = SpeedByte(p, s.y);
  while (in >> tok) {
    // A and C are hex digits as well, so the letters are tested before the number is parsed, and a
    // byte with such a value has to be written 0A or 0C.
    if (tok == "A") {
      f.push_back(p.addressByte);
    } else if (tok == "S" || tok == "X") {
      f.push_back(static_cast<U8>(sx));
    } else if (tok == "Y") {
      f.push_back(static_cast<U8>(sy));
    } else if (tok == "S0") {
      // Speed 3 gives 30; for the one-axis low nibble below it gives 03.
      f.push_back(static_cast<U8>(sx << 4));
    } else if (tok == "0S") {
      f.push_back(static_cast<U8>(sx & 0x0F));
    } else if (tok == "YX") {
      // Tilt goes into the high nibble and pan into the low one: pan 5 with tilt 9 gives 95.
      f.push_back(static_cast<U8>((sy << 4) | (sx & 0x0F)));
    } else if (tok == "C") {
      // The check covers only the bytes already in the frame, so C must come after everything it
      // protects.
      unsigned c = 0;
      for (size_t i = 0; i < f.size(); ++i) {
        if (p.check == kXorAll) c ^= f[i];
        if (p.check == kSumAll || (p.check == kSumAfterSync && i > 0)) c += f[i];
      }
      // Only the low eight bits are kept: 83 + 82 + 01 is 106, sent as 06.
      f.push_back(static_cast<U8>(c));
    } else {
      f.push_back(static_cast<U8>(std::stoul(tok, nullptr, 16)));
    }
  }
  return f;
}

// Builds the expected command table of each protocol afresh, written out by hand so that it does
// not share code with the generators it checks.
std::vector<Protocol> Protocols() {
  std::vector<Protocol> ps;
  {
    Protocol p{"Korvane_Talon", 17, 0x01, 50, {6, 5, 4, 3, 1}, 4, kSumAll, {}, {}, 0};
    // The speed table runs backwards here: a higher interface speed gives a smaller byte. Pan and
    // tilt frames end in a fixed FF, while the lens frames starting with 83 end in a checksum.
    p.rows[kPanLeft] = {"A 56 01 00 02 S 00 04 FF"};
    p.rows[kPanRight] = {"A 56 01 00 02 S 00 05 FF"};
    p.rows[kTiltUp] = {"A 56 01 00 02 S 00 08 FF"};
    p.rows[kTiltDown] = {"A 56 01 00 02 S 00 0A FF"};
    // Pan, tilt and diagonal stop share one frame.
    p.rows[kPanStop] = p.rows[kTiltStop] = p.rows[kSlopeStop] = {"A 56 01 00 04 00 00 00 FF"};
    // Zooming takes two frames, the first carrying the speed and the second starting the movement,
    // so their order matters.
    p.rows[kZoomIn] = {"83 94 S 00 00 A C", "83 81 00 00 00 A C"};
    p.rows[kZoomOut] = {"83 94 S 00 00 A C", "83 80 00 00 00 A C"};
    p.rows[kZoomStop] = {"83 82 00 00 00 A C"};
    p.rows[kFocusNear] = {"83 86 00 00 00 A C", "83 83 00 00 00 A C"};
    p.rows[kFocusFar] = {"83 86 00 00 00 A C", "83 84 00 00 00 A C"};
    p.rows[kFocusStop] = {"83 85 00 00 00 A C"};
    p.rows[kHome] = {"A 56 01 00 03 FF"};
    p.rows[kSlopeLeftUp] = {"A 56 01 00 02 X Y 0C FF"};
    p.rows[kSlopeRightUp] = {"A 56 01 00 02 X Y 0D FF"};
    p.rows[kSlopeLeftDown] = {"A 56 01 00 02 X Y 0E FF"};
    p.rows[kSlopeRightDown] = {"A 56 01 00 02 X Y 0F FF"};
    p.rows[kAutoFocus] = {"83 86 01 00 00 A C"};
    // The preset is split into its upper eight bits and its low nibble: 37 is 025 in hex, which
    // gives 02 and 05.
    p.rows[kPresetGo] = {"A 56 01 F0 02 02 05 FF"};
    ps.push_back(p);
  }
  {
    // Camera 2 of the chain; a still axis carries speed 1.
    Protocol p{"Korvane_VISCA", 2, 0x83, 100, {1, 3, 6, 9, 12}, 6, kNoCheck, {}, {}, 0};
    p.rows[kPanLeft] = {"A 01 06 01 S 01 01 03 FF"};
    p.rows[kPanRight] = {"A 01 06 01 S 01 02 03 FF"};
    p.rows[kTiltUp] = {"A 01 06 01 01 S 03 01 FF"};
    p.rows[kTiltDown] = {"A 01 06 01 01 S 03 02 FF"};
    p.rows[kPanStop] = p.rows[kTiltStop] = p.rows[kSlopeStop] = {"A 01 06 01 01 01 03 03 FF"};
    // Zoom has no speed byte in this table, so all five speed pairs must give the same frame.
    p.rows[kZoomIn] = {"A 01 04 07 02 FF"};
    p.rows[kZoomOut] = {"A 01 04 07 03 FF"};
    p.rows[kZoomStop] = {"A 01 04 07 00 FF"};
    // 38 03 switches the lens to manual focus before the focus movement is sent; 38 02 in the auto
    // focus row switches it back.
    p.rows[kFocusNear] = {"A 01 04 38 03 FF", "A 01 04 08 03 FF"};
    p.rows[kFocusFar] = {"A 01 04 38 03 FF", "A 01 04 08 02 FF"};
    p.rows[kFocusStop] = {"A 01 04 08 00 FF"};
    p.rows[kHome] = {"A 01 06 04 FF"};
    p.rows[kSlopeLeftUp] = {"A 01 06 01 X Y 01 01 FF"};
    p.rows[kSlopeRightUp] = {"A 01 06 01 X Y 02 01 FF"};
    p.rows[kSlopeLeftDown] = {"A 01 06 01 X Y 01 02 FF"};
    p.rows[kSlopeRightDown] = {"A 01 06 01 X Y 02 02 FF"};
    p.rows[kAutoFocus] = {"A 01 04 38 02 FF"};
    // The preset is sent unchanged: 25 in hex is 37.
    p.rows[kPresetGo] = {"A 01 04 3F 02 25 FF"};
    ps.push_back(p);
  }
  {
    Protocol p{"Pelco_D", 1, 0x01, 50, {0x1C, 0x1D, 0x1F, 0x23, 0x2A}, 0x1F, kSumAfterSync, {}, {}, 0};
    // Pan speed and tilt speed have separate bytes, and the axis that stands still carries 00.
    // There is no auto focus row, so that operation must send nothing for this protocol.
    p.rows[kPanLeft] = {"FF A 00 04 S 00 C"};
    p.rows[kPanRight] = {"FF A 00 02 S 00 C"};
    p.rows[kTiltUp] = {"FF A 00 08 00 S C"};
    p.rows[kTiltDown] = {"FF A 00 10 00 S C"};
    // A stop is the frame with no command bit set, so the same bytes end pan, tilt, zoom and
    // focus.
    p.rows[kPanStop] = p.rows[kTiltStop] = p.rows[kSlopeStop] = p.rows[kZoomStop] = p.rows[kFocusStop] = {
        "FF A 00 00 00 00 C"};
    p.rows[kZoomIn] = {"FF A 00 20 00 00 C"};
    p.rows[kZoomOut] = {"FF A 00 40 00 00 C"};
    p.rows[kFocusNear] = {"FF A 01 00 00 00 C"};
    p.rows[kFocusFar] = {"FF A 00 80 00 00 C"};
    // Home has no command of its own; it is the preset call 07 with preset 22, which is 34.
    p.rows[kHome] = {"FF A 00 07 00 22 C"};
    // Diagonals combine the bits of the two axes: up 08 and left 04 make 0C, down 10 and right 02
    // make 12.
    p.rows[kSlopeLeftUp] = {"FF A 00 0C X Y C"};
    p.rows[kSlopeRightUp] = {"FF A 00 0A X Y C"};
    p.rows[kSlopeLeftDown] = {"FF A 00 14 X Y C"};
    p.rows[kSlopeRightDown] = {"FF A 00 12 X Y C"};
    p.rows[kPresetGo] = {"FF A 00 07 00 25 C"};
    ps.push_back(p);

    // The maker's variant: address 6 travels as 7; speed 1 and any speed
    // outside 2 to 5 send 5; auto focus switches around the lens frames.
    Protocol k = p;
    // The copy keeps the pan, tilt, zoom, stop and diagonal frames of the protocol above; the
    // fields and rows set from here on are the differences.
    k.name = "Korvane_PelcoD";
    k.address = 6;
    k.addressByte = 0x07;
    k.pause = 100;
    const int table[5] = {5, 12, 24, 36, 48};
    std::copy(table, table + 5, k.table);
    k.other = 5;
    k.rows[kFocusNear] = {"FF A 00 2B 00 02 C", "FF A 01 00 00 00 C"};
    k.rows[kFocusFar] = {"FF A 00 2B 00 02 C", "FF A 00 80 00 00 C"};
    // Auto focus is switched on with 01 and followed by a second frame with 00, whereas the focus
    // movements first switch it off with 02.
    k.rows[kAutoFocus] = {"FF A 00 2B 00 01 C", "FF A 00 2B 00 00 C"};
    // Home calls preset 0, which is why ordinary presets are sent one higher: 37 travels as 38, or
    // 26 in hex.
    k.rows[kHome] = {"FF A 00 07 00 00 C"};
    k.rows[kPresetGo] = {"FF A 00 07 00 26 C"};
    ps.push_back(k);
  }
  {
    Protocol p{"Pelco_P", 5, 0x05, 50, {0x1C, 0x1D, 0x1F, 0x23, 0x2A}, 0x1F, kXorAll, {}, {}, 0};
    // The check is an exclusive or over the whole frame, including A0 and AF. At speed 3 with
    // address 5, A0, 05, 04, 1F and AF give 11; the zero bytes change nothing.
    p.rows[kPanLeft] = {"A0 A 00 04 S 00 AF C"};
    p.rows[kPanRight] = {"A0 A 00 02 S 00 AF C"};
    p.rows[kTiltUp] = {"A0 A 00 08 00 S AF C"};
    p.rows[kTiltDown] = {"A0 A 00 10 00 S AF C"};
    p.rows[kPanStop] = p.rows[kTiltStop] = p.rows[kSlopeStop] = p.rows[kZoomStop] = p.rows[kFocusStop] = {
        "A0 A 00 00 00 00 AF C"};
    p.rows[kZoomIn] = {"A0 A 00 20 00 00 AF C"};
    p.rows[kZoomOut] = {"A0 A 00 40 00 00 AF C"};
    // Both focus bits sit in the first command byte here, far as 01 and near as 02, unlike the
    // sum-checked protocol above.
    p.rows[kFocusFar] = {"A0 A 01 00 00 00 AF C"};
    p.rows[kFocusNear] = {"A0 A 02 00 00 00 AF C"};
    p.rows[kHome] = {"A0 A 00 07 00 22 AF C"};
    p.rows[kSlopeLeftUp] = {"A0 A 00 0C X Y AF C"};
    p.rows[kSlopeRightUp] = {"A0 A 00 0A X Y AF C"};
    p.rows[kSlopeLeftDown] = {"A0 A 00 14 X Y AF C"};
    p.rows[kSlopeRightDown] = {"A0 A 00 12 X Y AF C"};
    p.rows[kPresetGo] = {"A0 A 00 07 00 25 AF C"};
    ps.push_back(p);
  }
  {
    // The lens ignores its address and every speed.
    Protocol p{"Korvane_Motor", 9, 0x01, 50, {5, 12, 24, 36, 48}, 5, kSumAll, {}, {}, 0};
    // Only lens operations have rows: pan, tilt, the diagonals, home and presets must send
    // nothing. The sum includes the leading FF, so FF + 01 + 20 leaves 20, one less than the check
    // that skips it.
    p.rows[kZoomIn] = {"FF A 00 20 00 00 C"};
    p.rows[kZoomOut] = {"FF A 00 40 00 00 C"};
    p.rows[kZoomStop] = {"FF A 00 00 00 00 C"};
    p.rows[kFocusNear] = {"FF A 01 00 00 00 C"};
    p.rows[kFocusFar] = {"FF A 00 80 00 00 C"};
    // Focus stop sets the near and the far bit together, so it differs from the all-zero zoom
    // stop.
    p.rows[kFocusStop] = {"FF A 01 80 00 00 C"};
    p.rows[kAutoFocus] = {"FF A 00 2B 00 00 C"};
    ps.push_back(p);
  }
  {
    Protocol p{"Korvane_VPTZ", 0x33, 0x33, 50, {0, 0, 0, 0, 0}, 0, kSumAll, {}, {}, 0};
    // The command number comes first and the address goes out unchanged. A single tilt speed sits
    // in the high nibble and the other one-axis speeds in the low nibble, which matches their
    // places in the combined byte of a diagonal.
    p.rows[kTiltUp] = {"01 A S0 00 00 00 00 C"};
    p.rows[kTiltDown] = {"02 A S0 00 00 00 00 C"};
    p.rows[kPanLeft] = {"03 A 0S 00 00 00 00 C"};
    p.rows[kPanRight] = {"04 A 0S 00 00 00 00 C"};
    p.rows[kZoomIn] = {"05 A 0S 00 00 00 00 C"};
    p.rows[kZoomOut] = {"06 A 0S 00 00 00 00 C"};
    p.rows[kFocusNear] = {"07 A 0S 00 00 00 00 C"};
    p.rows[kFocusFar] = {"08 A 0S 00 00 00 00 C"};
    // The preset has the fourth byte to itself, and the speed byte before it stays 00.
    p.rows[kPresetGo] = {"0A A 00 25 00 00 00 C"};
    p.rows[kHome] = {"0B A 00 00 00 00 00 C"};
    p.rows[kSlopeLeftDown] = {"0C A YX 00 00 00 00 C"};
    p.rows[kSlopeRightDown] = {"0D A YX 00 00 00 00 C"};
    p.rows[kSlopeLeftUp] = {"0E A YX 00 00 00 00 C"};
    p.rows[kSlopeRightUp] = {"0F A YX 00 00 00 00 C"};
    p.rows[kAutoFocus] = {"12 A 00 00 00 00 00 C"};
    // Unlike the other protocols, each stop has its own command number, so they cannot stand in
    // for one another.
    p.rows[kPanStop] = {"17 A 00 00 00 00 00 C"};
    p.rows[kTiltStop] = {"18 A 00 00 00 00 00 C"};
    p.rows[kZoomStop] = {"19 A 00 00 00 00 00 C"};
    p.rows[kFocusStop] = {"1A A 00 00 00 00 00 C"};
    p.rows[kSlopeStop] = {"1B A 00 00 00 00 00 C"};
    ps.push_back(p);
  }
  {
    Protocol p{"ONVIF", 0x0C, 0x0C, 30, {4, 9, 14, 19, 24}, 14, kNoCheck, {},
               {kSlopeLeftUp, kSlopeRightUp, kSlopeLeftDown, kSlopeRightDown, kSlopeStop}, 50};
    // Three bytes with no check: address, operation, value.
    p.rows[kTiltUp] = {"A 00 S"};
    p.rows[kTiltDown] = {"A 01 S"};
    p.rows[kPanLeft] = {"A 02 S"};
    p.rows[kPanRight] = {"A 03 S"};
    p.rows[kZoomIn] = {"A 04 S"};
    p.rows[kZoomOut] = {"A 05 S"};
    p.rows[kFocusNear] = {"A 06 S"};
    p.rows[kFocusFar] = {"A 07 S"};
    p.rows[kPresetGo] = {"A 09 25"};
    // Home and auto focus carry a fixed 0E, which is 14, the byte the table gives for speed 3.
    p.rows[kHome] = {"A 0A 0E"};
    p.rows[kAutoFocus] = {"A 11 0E"};
    // A stop is a movement frame with value 0: tilt stop uses the code of tilt down and pan stop
    // that of pan right.
    p.rows[kTiltStop] = {"A 01 00"};
    p.rows[kPanStop] = {"A 03 00"};
    p.rows[kZoomStop] = {"A 05 00"};
    p.rows[kFocusStop] = {"A 07 00"};
    // No frame holds both axes, so a diagonal is a pan frame followed by a tilt frame. Speeds 1
    // and 5 give 0C 02 04 and then 0C 00 18. These pairs use the longer pause of 50.
    p.rows[kSlopeLeftUp] = {"A 02 X", "A 00 Y"};
    p.rows[kSlopeRightUp] = {"A 03 X", "A 00 Y"};
    p.rows[kSlopeLeftDown] = {"A 02 X", "A 01 Y"};
    p.rows[kSlopeRightDown] = {"A 03 X", "A 01 Y"};
    p.rows[kSlopeStop] = {"A 03 00", "A 01 00"};
    ps.push_back(p);
  }
  return ps;
}

// Puts the name into the 32-byte field that CreatePTZCmdGen expects. The zero fill terminates it,
// so name has to be shorter than 32 characters. The returned generator belongs to the caller, and
// an unknown name gives null.
std::unique_ptr<IPTZCmdGen> Make(const char* name, int address) {
  U8 field[32] = {};
  std::memcpy(field, name, std::strlen(name));
  return std::unique_ptr<IPTZCmdGen>(CreatePTZCmdGen(field, address));
}

}  // namespace

TEST(PTZCmdGen, EveryOperationOfEveryProtocol) {
  for (const Protocol& p : Protocols()) {
    std::unique_ptr<IPTZCmdGen> g = Make(p.name, p.address);
    ASSERT_NE(g, nullptr) << p.name;
    EXPECT_STREQ(g->GetDomeName(), p.name);
    for (int op = 0; op < kOpCount; ++op) {
      U32 pause = p.pause;
      // Replaces the usual pause when the operation is one of the listed pairs.
      for (Op slow : p.pairOps) pause = (slow == op) ? p.pairPause : pause;
      for (const Speeds& s : kSpeeds) {
        std::vector<Frame> want;
        // Each pattern gives one expected frame; an operation without rows leaves want empty and
        // so requires cmdCount to be 0.
        for (const char* row : p.rows[op]) want.push_back(Expand(p, row, s));
        const CMD_DATA d = Call(*g, static_cast<Op>(op), s.x, s.y);
        SCOPED_TRACE(std::string(p.name) + " " + kOpNames[op] + " speeds " + std::to_string(s.x) + "," +
                     std::to_string(s.y));
        EXPECT_EQ(Hex(Frames(d)), Hex(want));
        // The interval has no meaning when nothing is sent, so it is left unchecked then.
        if (!want.empty()) {
          EXPECT_EQ(d.cmdInterval, pause);
        }
      }
    }
  }
}

// The frames the protocols' own documents give as examples.
TEST(PTZCmdGen, KnownFrames) {
  struct Case {
    const char* protocol;
    int address;
    Op op;
    int speedX, speedY;
    unsigned preset;
    std::vector<Frame> want;
  };
  // Full bytes written by hand, so an error shared by the tables and Expand would still show. They
  // also cover address conversion: 17 less 16 gives 01, 0x1FF is cut to FF, and for the last row
  // pan 3 with tilt 5 gives 53 and the sum 0F + 02 + 53 = 64.
  const Case cases[] = {
      {"Korvane_Talon", 17, kPanLeft, 5, 5, 0, {Bytes({0x01, 0x56, 0x01, 0x00, 0x02, 0x01, 0x00, 0x04, 0xFF})}},
      {"Korvane_Talon", 16, kPresetGo, 3, 3, 37, {Bytes({0x00, 0x56, 0x01, 0xF0, 0x02, 0x02, 0x05, 0xFF})}},
      // Addresses below 16 wrap around.
      {"Korvane_Talon", 0, kHome, 3, 3, 0, {Bytes({0xF0, 0x56, 0x01, 0x00, 0x03, 0xFF})}},
      {"Pelco_D", 1, kZoomIn, 3, 3, 0, {Bytes({0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21})}},
      // Published Pelco-D focus: near is command 1 bit 0, far command 2 bit 7.
      {"Pelco_D", 1, kFocusNear, 3, 3, 0, {Bytes({0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02})}},
      {"Pelco_D", 1, kFocusFar, 3, 3, 0, {Bytes({0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81})}},
      {"Pelco_D", 0x1FF, kPanRight, 5, 5, 0, {Bytes({0xFF, 0xFF, 0x00, 0x02, 0x2A, 0x00, 0x2B})}},
      {"Pelco_P", 0, kPresetGo, 3, 3, 3, {Bytes({0xA0, 0x00, 0x00, 0x07, 0x00, 0x03, 0xAF, 0x0B})}},
      // Published VISCA: camera 0 answers to 0x81; memory recall 01 04 3F 02 pp.
      {"Korvane_VISCA", 0, kZoomStop, 3, 3, 0, {Bytes({0x81, 0x01, 0x04, 0x07, 0x00, 0xFF})}},
      {"Korvane_VISCA", 0, kPresetGo, 3, 3, 5, {Bytes({0x81, 0x01, 0x04, 0x3F, 0x02, 0x05, 0xFF})}},
      {"Korvane_VISCA", 6, kPanLeft, 5, 5, 0, {Bytes({0x87, 0x01, 0x06, 0x01, 0x0C, 0x01, 0x01, 0x03, 0xFF})}},
      {"Korvane_VISCA", 0, kPanStop, 3, 3, 0, {Bytes({0x81, 0x01, 0x06, 0x01, 0x01, 0x01, 0x03, 0x03, 0xFF})}},
      // The maker's Pelco-D focus frames: auto focus off, then Pelco-D focus.
      {"Korvane_PelcoD", 0, kFocusFar, 3, 3, 0,
       {Bytes({0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E}), Bytes({0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81})}},
      {"Korvane_PelcoD", 0, kFocusNear, 3, 3, 0,
       {Bytes({0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E}), Bytes({0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02})}},
      {"Korvane_Motor", 77, kZoomIn, 3, 3, 0, {Bytes({0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x20})}},
      {"Korvane_VPTZ", 2, kSlopeRightUp, 3, 5, 0, {Bytes({0x0F, 0x02, 0x53, 0, 0, 0, 0, 0x64})}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<IPTZCmdGen> g = Make(c.protocol, c.address);
    EXPECT_EQ(Hex(Frames(Call(*g, c.op, c.speedX, c.speedY, c.preset))), Hex(c.want))
        << c.protocol << " " << kOpNames[c.op];
  }
}

// A preset is sent only when the frame's field can carry it, never cut to a
// different preset.
TEST(PTZCmdGen, PresetsAtTheEdgeOfTheirField) {
  struct Case {
    const char* protocol;
    unsigned preset;
    std::vector<Frame> want;
  };
  // Pairs the highest preset that fits with the first that does not. Twelve bits allow 4095, sent
  // as FF 0F; the seven-bit field ends at 127; a whole byte ends at 255. Korvane_PelcoD stops at
  // 254, because it sends the number plus one and 254 already fills the byte with FF.
  const Case cases[] = {
      {"Korvane_Talon", 4095, {Bytes({0xF0, 0x56, 0x01, 0xF0, 0x02, 0xFF, 0x0F, 0xFF})}},
      {"Korvane_Talon", 4096, {}},
      {"Korvane_VISCA", 127, {Bytes({0x81, 0x01, 0x04, 0x3F, 0x02, 0x7F, 0xFF})}},
      {"Korvane_VISCA", 128, {}},
      {"Pelco_D", 255, {Bytes({0xFF, 0x00, 0x00, 0x07, 0x00, 0xFF, 0x06})}},
      {"Pelco_D", 256, {}},
      {"Pelco_P", 255, {Bytes({0xA0, 0x00, 0x00, 0x07, 0x00, 0xFF, 0xAF, 0xF7})}},
      {"Pelco_P", 256, {}},
      {"Korvane_PelcoD", 254, {Bytes({0xFF, 0x01, 0x00, 0x07, 0x00, 0xFF, 0x07})}},
      {"Korvane_PelcoD", 255, {}},
      {"Korvane_VPTZ", 255, {Bytes({0x0A, 0x00, 0x00, 0xFF, 0, 0, 0, 0x09})}},
      {"Korvane_VPTZ", 256, {}},
      {"ONVIF", 255, {Bytes({0x00, 0x09, 0xFF})}},
      {"ONVIF", 256, {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<IPTZCmdGen> g = Make(c.protocol, 0);
    EXPECT_EQ(Hex(Frames(Call(*g, kPresetGo, 3, 3, c.preset))), Hex(c.want)) << c.protocol << " " << c.preset;
    // A negative preset number from a caller arrives as a huge one.
    EXPECT_EQ(Call(*g, kPresetGo, 3, 3, UINT_MAX).cmdCount, 0u) << c.protocol;
  }
}

TEST(PTZCmdGen, AddressChecks) {
  struct Case {
    const char* protocol;
    int address;
    const char* error;  // null: accepted
  };
  // Two protocols accept 0 to 255 and one accepts 0 to 64; the rest take any of the numbers tried,
  // negative ones included. The exact message is compared, so changing its text breaks this test.
  const Case cases[] = {
      {"Korvane_Talon", -1, "PTZTalonGenImpl addr is invalid"},
      {"Korvane_Talon", 0, nullptr},
      {"Korvane_Talon", 255, nullptr},
      {"Korvane_Talon", 256, "PTZTalonGenImpl addr is invalid"},
      {"Korvane_VPTZ", -1, "PTZKorVPTZGenImpl addr is invalid"},
      {"Korvane_VPTZ", 255, nullptr},
      {"Korvane_VPTZ", 256, "PTZKorVPTZGenImpl addr is invalid"},
      {"Korvane_VISCA", -1, "PTZVISCAGenImpl addr value invalid"},
      {"Korvane_VISCA", 64, nullptr},
      {"Korvane_VISCA", 65, "PTZVISCAGenImpl addr value invalid"},
      {"Pelco_D", -5, nullptr},
      {"Pelco_P", 100000, nullptr},
      {"Korvane_PelcoD", 1 << 20, nullptr},
      {"Korvane_Motor", -1, nullptr},
      {"ONVIF", 999, nullptr},
  };
  for (const Case& c : cases) {
    try {
      std::unique_ptr<IPTZCmdGen> g = Make(c.protocol, c.address);
      // Reached only when creation did not throw, so a row that expects an error fails here.
      EXPECT_EQ(c.error, nullptr) << c.protocol << " " << c.address;
    } catch (const std::invalid_argument& e) {
      ASSERT_NE(c.error, nullptr) << c.protocol << " " << c.address;
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// VISCA headers exist for the cameras 0 to 6 of a chain; 0x88 would reach
// every camera at once, so a higher address sends nothing at all.
TEST(PTZCmdGen, ViscaAddressesWithoutAHeaderSendNothing) {
  // These addresses pass the constructor's check, which allows up to 64, so the refusal has to
  // happen when a command is built. 81 + 7 would be the broadcast header 88.
  for (int address : {7, 8, 30, 64}) {
    std::unique_ptr<IPTZCmdGen> g = Make("Korvane_VISCA", address);
    for (int op = 0; op < kOpCount; ++op) {
      EXPECT_EQ(Call(*g, static_cast<Op>(op), 3, 3).cmdCount, 0u) << address << " " << kOpNames[op];
    }
  }
}

TEST(PTZCmdGen, CmdFormat) {
  const U8 data[4] = {0x11, 0x22, 0x33, 0x44};
  struct Case {
    int type, address, speedX, speedY;
    const U8* data;
    Frame want;
  };
  // Types 1 to 27 give type, address, speed byte, four data bytes and the sum; 01 + 05 + 32 + 11 +
  // 22 + 33 + 44 is E2. Speeds are cut to a nibble, 1F to 0F, and null data counts as four zeros.
  // Any type outside that range gives eight zero bytes.
  const Case cases[] = {
      {1, 5, 2, 3, data, Bytes({0x01, 0x05, 0x32, 0x11, 0x22, 0x33, 0x44, 0xE2})},
      {27, 0xFF, 0x1F, 0, nullptr, Bytes({0x1B, 0xFF, 0x0F, 0, 0, 0, 0, 0x29})},
      {28, 5, 2, 3, data, Frame(8, 0)},
      {0, 5, 2, 3, data, Frame(8, 0)},
      {-1, 5, 2, 3, data, Frame(8, 0)},
  };
  for (const Case& c : cases) {
    U8 buf[8];
    // With this fill, a refused type that left the buffer untouched would not pass for the zeroed
    // frame.
    std::memset(buf, 0xEE, sizeof(buf));
    CMD_FORMAT(buf, c.type, c.address, c.speedX, c.speedY, c.data);
    EXPECT_EQ(Hex({Frame(buf, buf + 8)}), Hex({c.want})) << "type " << c.type;
  }
}

// The nine dome names, compared without regard to letter case within the
// 32-byte field.
TEST(PTZCmdGen, ChoiceByDomeName) {
  struct Case {
    const char* name;
    const char* protocol;  // null: none
  };
  // Two names lead to the same generator, and case is ignored, but the whole name must match: a
  // trailing space, a shorter prefix or a missing underscore finds nothing.
  const Case cases[] = {
      {"Korvane_Talon", "Korvane_Talon"}, {"KORVANE_SPARROW", "Korvane_Talon"},
      {"korvane_visca", "Korvane_VISCA"}, {"pelco_d", "Pelco_D"},
      {"Pelco_P", "Pelco_P"},             {"Korvane_VPTZ", "Korvane_VPTZ"},
      {"Korvane_PelcoD", "Korvane_PelcoD"}, {"korvane_motor", "Korvane_Motor"},
      {"Onvif", "ONVIF"},                 {"Pelco_D ", nullptr},
      {"Pelco", nullptr},                 {"PelcoD", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<IPTZCmdGen> g = Make(c.name, 1);
    if (c.protocol == nullptr) {
      EXPECT_EQ(g, nullptr) << c.name;
    } else {
      ASSERT_NE(g, nullptr) << c.name;
      // The generator reports its own fixed spelling, not the name it was asked for, so
      // KORVANE_SPARROW comes back as Korvane_Talon.
      EXPECT_STREQ(g->GetDomeName(), c.protocol);
    }
  }
  // A name that fills all 32 bytes without a NUL is read no further (the
  // field sits at the very end of its allocation).
  std::unique_ptr<U8[]> heap(new U8[32]);
  std::memset(heap.get(), 'P', 32);
  // The parameter is a reference to an array of exactly 32 bytes, so the heap block has to be cast
  // to that type.
  EXPECT_EQ(CreatePTZCmdGen(*reinterpret_cast<U8(*)[32]>(heap.get()), 1), nullptr);
}

// Code that calls through the virtual table depends on these positions, so a virtual method
// inserted, removed or moved in IPTZCmdGen shifts the later ones and fails here. The name comes
// first at slot 0, and an operation's slot is its Op value plus one: kPresetGo is 19 and sits in
// slot 20.
TEST(PTZCmdGen, SlotOrder) {
  EXPECT_EQ(Slot(&IPTZCmdGen::GetDomeName), 0);
  EXPECT_EQ(Slot(&IPTZCmdGen::PanLeft), 1);
  EXPECT_EQ(Slot(&IPTZCmdGen::TiltDown), 4);
  EXPECT_EQ(Slot(&IPTZCmdGen::PanStop), 5);
  EXPECT_EQ(Slot(&IPTZCmdGen::ZoomIn), 7);
  EXPECT_EQ(Slot(&IPTZCmdGen::FocusNear), 10);
  EXPECT_EQ(Slot(&IPTZCmdGen::Home), 13);
  EXPECT_EQ(Slot(&IPTZCmdGen::SlopeRightUp), 14);
  EXPECT_EQ(Slot(&IPTZCmdGen::SlopeLeftDown), 17);
  EXPECT_EQ(Slot(&IPTZCmdGen::AutoFocus), 19);
  EXPECT_EQ(Slot(&IPTZCmdGen::PresetGo), 20);
}
