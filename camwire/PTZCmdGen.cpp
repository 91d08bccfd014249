/*
 * Turns camera requests such as pan, tilt, zoom, focus, home and preset recall into the byte
 * frames of several serial-style protocols. CreatePTZCmdGen picks a generator by protocol name;
 * its methods then build frames, through the protocol's own framing method where it has one, and
 * append them to the caller's CMD_DATA. That structure is the only output: it holds up to four
 * frames, their lengths and one pause shared by them all. Nothing here resets it, so frames of
 * successive calls add up and the caller must start with cmdCount at 0. A request that a protocol
 * cannot express appends nothing, so an unchanged cmdCount is the only sign of it.
 */
#include "PTZCmdGen.h"

#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "korx_socket.h"

namespace {

typedef IPTZCmdGen::CMD_DATA CMD_DATA;

// Appends one frame and sets the pause that follows each frame.
void Put(CMD_DATA& d, U32 interval, std::initializer_list<U8> bytes) {
  // A full batch or an oversized frame is dropped without a report, and the whole structure stays
  // as it was, the pause included. Code that sends two frames therefore needs two free slots, or
  // only its first frame goes out.
  if (d.cmdCount >= 4 || bytes.size() > sizeof(d.cmd[0])) return;
  std::memcpy(d.cmd[d.cmdCount], bytes.begin(), bytes.size());
  d.cmdLen[d.cmdCount] = static_cast<U32>(bytes.size());
  ++d.cmdCount;
  // There is one pause for the whole batch, not one per frame, so the last frame appended decides
  // it.
  d.cmdInterval = interval;
}

// A speed 1 to 5 through a protocol's table; any other speed takes the
// table's entry at `other`.
U8 FromTable(const U8 (&table)[5], int speed, int other) {
  // `other` is an index from 0 to 4, not a speed: 2 means the entry of speed 3. With the table {6,
  // 5, 4, 3, 1} and `other` 2, speed 1 gives 6, speed 5 gives 1, and speeds 0 or 9 give 4.
  return (speed >= 1 && speed <= 5) ? table[speed - 1] : table[other];
}

// Keeps the low 8 bits, so values outside a byte wrap: 256 becomes 0 and -16 becomes 0xF0.
U8 Low(int v) { return static_cast<U8>(v); }

// Sum of bytes [from, to) modulo 256.
U8 Sum(const U8* b, int from, int to) {
  unsigned s = 0;
  for (int i = from; i < to; ++i) s += b[i];
  // The carry above 8 bits is dropped here, so a total of 0x105 gives 0x05.
  return static_cast<U8>(s);
}

// ------------------------------------------------- Pelco-D framing --
// Both Pelco-D dialects: 0xFF, address, command 1, command 2, data 1, data 2,
// and the sum of the five bytes after the sync byte.
const U32 kPelcoDPause = 50;
const U8 kPelcoGoPreset = 0x07;
const U8 kPelcoHomePreset = 34;  // the preset that turns a Pelco dome back to its zero pan position

void PelcoD(CMD_DATA& d, U32 interval, U8 addr, U8 c1, U8 c2, U8 d1, U8 d2) {
  // The last element only fills the checksum's place; the sum stops before it and starts after the
  // sync byte. Address 1 panning left at speed byte 0x1C gives FF 01 00 04 1C 00 and the sum 0x21.
  const U8 b[7] = {0xFF, addr, c1, c2, d1, d2, 0};
  Put(d, interval, {b[0], b[1], b[2], b[3], b[4], b[5], Sum(b, 1, 6)});
}

// Command-2 bits of the published Pelco-D and Pelco-P tables.
const U8 kRight = 0x02, kLeft = 0x04, kUp = 0x08, kDown = 0x10, kTele = 0x20, kWide = 0x40;
// Pelco-D focus: near is command 1 bit 0, far is command 2 bit 7.
const U8 kPelcoDNearCmd1 = 0x01, kPelcoDFarCmd2 = 0x80;

// Fits a preset into a one-byte field, or says it does not fit.
bool OneByte(unsigned preset, U8& out) {
  // On failure `out` is left unset, so callers must test the result before they read it. 255 is
  // the largest preset that fits.
  if (preset > 0xFF) return false;
  out = static_cast<U8>(preset);
  return true;
}

}  // namespace

// Returns a new generator that the caller owns and must delete, or null for a name that is not
// listed. The match ignores case. Some constructors check the address and throw
// std::invalid_argument, so a caller has to expect both null and an exception.
IPTZCmdGen* CreatePTZCmdGen(const U8 (&name)[32], int address) {
  // The 32 bytes of the name may be filled to the end without a terminator. The extra byte
  // guarantees one, so stricmp cannot read past the array; whatever follows an earlier zero byte
  // is ignored.
  char text[sizeof(name) + 1];
  std::memcpy(text, name, sizeof(name));
  text[sizeof(name)] = '\0';
  // Two names share this generator, which reports itself as Korvane_Talon under either of them.
  if (stricmp(text, "Korvane_Talon") == 0 || stricmp(text, "Korvane_Sparrow") == 0) {
    return new PTZTalonGenImpl(address);
  }
  if (stricmp(text, "Korvane_VISCA") == 0) return new PTZVISCAGenImpl(address);
  if (stricmp(text, "Pelco_D") == 0) return new PTZPelcoDGenImpl(address);
  if (stricmp(text, "Pelco_P") == 0) return new PTZPelcoPGenImpl(address);
  if (stricmp(text, "Korvane_VPTZ") == 0) return new PTZKorVPTZGenImpl(address);
  if (stricmp(text, "Korvane_PelcoD") == 0) return new PTZKorPelcoDGenImpl(address);
  if (stricmp(text, "Korvane_Motor") == 0) return new PTZMotorGenImpl(address);
  if (stricmp(text, "ONVIF") == 0) return new PTZOnvifGenImpl(address);
  return nullptr;
}

// ----------------------------------------------------------------- Talon --
// Motion frames: A, 0x56, 0x01, 0x00, 0x02, S1, S2, direction, 0xFF with
// A = address - 16 (mod 256). Lens frames: 0x83, op, parameter, 0, 0, A and
// the sum of those six bytes. 50 ms after every frame.
namespace {
const U32 kTalonPause = 50;
const unsigned kTalonMaxPreset = 0xFFF;  // its high 8 bits in one byte, the low 4 in the next
}  // namespace

PTZTalonGenImpl::PTZTalonGenImpl(int address) : IPTZCmdGen(address) {
  // Within 0 to 255 each address keeps a distinct value of A; beyond that range the subtraction
  // modulo 256 would make two addresses look alike on the line.
  if (address < 0 || address > 255) throw std::invalid_argument("PTZTalonGenImpl addr is invalid");
}

const char* PTZTalonGenImpl::GetDomeName() { return "Korvane_Talon"; }

// The Talon table falls with the speed: the slowest speed sends 6.
U8 PTZTalonGenImpl::SPEED2Value(int speed) {
  static const U8 table[5] = {6, 5, 4, 3, 1};
  // A speed outside 1 to 5 sends 4, the same as speed 3.
  return FromTable(table, speed, 2);
}

// Address 16 gives 0x00 and address 17 gives 0x01. Addresses below 16 wrap round to the top:
// address 0 gives 0xF0.
U8 PTZTalonGenImpl::A() const { return Low(m_address - 16); }

void PTZTalonGenImpl::Motion(U8 s1, U8 s2, U8 direction, CMD_DATA& d) {
  // This frame has no checksum; the fixed 0xFF closes it. The speeds must already be converted
  // with SPEED2Value.
  Put(d, kTalonPause, {A(), 0x56, 0x01, 0x00, 0x02, s1, s2, direction, 0xFF});
}

void PTZTalonGenImpl::Lens(U8 op, U8 param, CMD_DATA& d) {
  // Here the address comes last, just before the sum, and the leading 0x83 is counted too. For
  // address 16, the zoom stop is 83 82 00 00 00 00, which adds up to 0x105, so the last byte is
  // 0x05.
  const U8 b[6] = {0x83, op, param, 0x00, 0x00, A()};
  Put(d, kTalonPause, {b[0], b[1], b[2], b[3], b[4], b[5], Sum(b, 0, 6)});
}

void PTZTalonGenImpl::PanLeft(int speed, CMD_DATA& d) { Motion(SPEED2Value(speed), 0, 0x04, d); }
void PTZTalonGenImpl::PanRight(int speed, CMD_DATA& d) { Motion(SPEED2Value(speed), 0, 0x05, d); }
void PTZTalonGenImpl::TiltUp(int speed, CMD_DATA& d) { Motion(SPEED2Value(speed), 0, 0x08, d); }
void PTZTalonGenImpl::TiltDown(int speed, CMD_DATA& d) { Motion(SPEED2Value(speed), 0, 0x0A, d); }
// Each diagonal direction is the pan code combined by OR with the tilt code: left 0x04 with up
// 0x08 gives 0x0C, and right 0x05 with down 0x0A gives 0x0F. Only the diagonals fill both speed
// bytes.
void PTZTalonGenImpl::SlopeLeftUp(int sx, int sy, CMD_DATA& d) { Motion(SPEED2Value(sx), SPEED2Value(sy), 0x0C, d); }
void PTZTalonGenImpl::SlopeRightUp(int sx, int sy, CMD_DATA& d) { Motion(SPEED2Value(sx), SPEED2Value(sy), 0x0D, d); }
void PTZTalonGenImpl::SlopeLeftDown(int sx, int sy, CMD_DATA& d) {
  Motion(SPEED2Value(sx), SPEED2Value(sy), 0x0E, d);
}
void PTZTalonGenImpl::SlopeRightDown(int sx, int sy, CMD_DATA& d) {
  Motion(SPEED2Value(sx), SPEED2Value(sy), 0x0F, d);
}

// The fifth byte separates the frame kinds: 0x04 here, 0x02 for a motion and 0x03 for home. The
// tilt and diagonal stops send this same frame, as it names no axis.
void PTZTalonGenImpl::PanStop(CMD_DATA& d) { Put(d, kTalonPause, {A(), 0x56, 0x01, 0x00, 0x04, 0, 0, 0, 0xFF}); }
void PTZTalonGenImpl::TiltStop(CMD_DATA& d) { PanStop(d); }
void PTZTalonGenImpl::SlopeStop(CMD_DATA& d) { PanStop(d); }
void PTZTalonGenImpl::Home(CMD_DATA& d) { Put(d, kTalonPause, {A(), 0x56, 0x01, 0x00, 0x03, 0xFF}); }

void PTZTalonGenImpl::PresetGo(unsigned preset, CMD_DATA& d) {
  // A larger preset would lose its top bits in the split below and recall a different position, so
  // no frame is sent for it.
  if (preset > kTalonMaxPreset) return;
  // Preset 300 is 0x12C, so it travels as 0x12 and 0x0C. The fourth byte is 0xF0 here, where a
  // motion has 0x00 with the same 0x02 after it.
  Put(d, kTalonPause, {A(), 0x56, 0x01, 0xF0, 0x02, Low(static_cast<int>(preset >> 4)),
                       Low(static_cast<int>(preset & 0x0F)), 0xFF});
}

void PTZTalonGenImpl::ZoomIn(int speed, CMD_DATA& d) {
  // The speed travels in a frame of its own, ahead of the frame that starts the zoom, because the
  // start frame has no speed in it. Keep this order, and leave two free slots in the batch.
  Lens(0x94, SPEED2Value(speed), d);
  Lens(0x81, 0, d);
}
void PTZTalonGenImpl::ZoomOut(int speed, CMD_DATA& d) {
  Lens(0x94, SPEED2Value(speed), d);
  Lens(0x80, 0, d);
}
void PTZTalonGenImpl::ZoomStop(CMD_DATA& d) { Lens(0x82, 0, d); }
void PTZTalonGenImpl::FocusNear(int, CMD_DATA& d) {
  // Op 0x86 is the one AutoFocus sends with parameter 1; sending 0 first takes the lens out of
  // that mode before the manual move. The speed argument is ignored. FocusStop does not send 0x86
  // again, so only AutoFocus restores the mode.
  Lens(0x86, 0, d);
  Lens(0x83, 0, d);
}
void PTZTalonGenImpl::FocusFar(int, CMD_DATA& d) {
  Lens(0x86, 0, d);
  Lens(0x84, 0, d);
}
void PTZTalonGenImpl::FocusStop(CMD_DATA& d) { Lens(0x85, 0, d); }
void PTZTalonGenImpl::AutoFocus(CMD_DATA& d) { Lens(0x86, 1, d); }

// ----------------------------------------------------------------- VISCA --
// Commands from the controller to camera n of the chain begin with 0x81 + n.
// The pan-tilt drive takes speeds from 1 upward on both axes, also on the
// axis that a frame holds still.
namespace {
const U32 kViscaPause = 100;
const int kViscaMaxAddress = 64;
const int kViscaLastCamera = 6;         // header 0x87
const U8 kViscaStill = 1;               // the speed byte of an axis that does not move
const unsigned kViscaMaxPreset = 0x7F;  // memory numbers 0 to 127
const U8 kViscaEnd = 0xFF;
}  // namespace

PTZVISCAGenImpl::PTZVISCAGenImpl(int address) : IPTZCmdGen(address) {
  // The range accepted here is wider than the range that produces output: for addresses 7 to 64
  // the object is built, but Command appends no frame.
  if (address < 0 || address > kViscaMaxAddress) throw std::invalid_argument("PTZVISCAGenImpl addr value invalid");
}

const char* PTZVISCAGenImpl::GetDomeName() { return "Korvane_VISCA"; }

U8 PTZVISCAGenImpl::SPEED2Value(int speed) {
  // The table starts at 1 because the drive takes no speed below that. A speed outside 1 to 5
  // sends 6, as speed 3 does.
  static const U8 table[5] = {1, 3, 6, 9, 12};
  return FromTable(table, speed, 2);
}

// One command to this camera: the header, `body`, the terminator. Nothing
// for an address that no camera of a chain has.
void PTZVISCAGenImpl::Command(const U8* body, U32 n, CMD_DATA& d) {
  // Address 7 would make the header 0x88, which VISCA uses for a broadcast to the whole chain, so
  // the limit also keeps a command from reaching every camera. The 2 added to n counts the header
  // and the terminator. All tests come before the first write, so a refused command leaves the
  // batch untouched.
  if (m_address > kViscaLastCamera || d.cmdCount >= 4 || n + 2 > sizeof(d.cmd[0])) return;
  // The frame is written straight into the next free slot instead of through Put, since the body
  // arrives as a pointer and a length. The count, the length and the pause must therefore be kept
  // up here as Put does it.
  U8* f = d.cmd[d.cmdCount];
  f[0] = Low(0x81 + m_address);
  std::memcpy(f + 1, body, n);
  f[n + 1] = kViscaEnd;
  d.cmdLen[d.cmdCount] = n + 2;
  ++d.cmdCount;
  d.cmdInterval = kViscaPause;
}

void PTZVISCAGenImpl::Drive(U8 panSpeed, U8 tiltSpeed, U8 pan, U8 tilt, CMD_DATA& d) {
  // For address 0, a pan left at speed 5 becomes 81 01 06 01 0C 01 01 03 FF: pan speed 12, tilt
  // speed 1, left, tilt still.
  const U8 body[] = {0x01, 0x06, 0x01, panSpeed, tiltSpeed, pan, tilt};
  Command(body, sizeof(body), d);
}

// Pan direction 01 left, 02 right, 03 still; tilt 01 up, 02 down, 03 still.
void PTZVISCAGenImpl::PanLeft(int speed, CMD_DATA& d) { Drive(SPEED2Value(speed), kViscaStill, 0x01, 0x03, d); }
void PTZVISCAGenImpl::PanRight(int speed, CMD_DATA& d) { Drive(SPEED2Value(speed), kViscaStill, 0x02, 0x03, d); }
void PTZVISCAGenImpl::TiltUp(int speed, CMD_DATA& d) { Drive(kViscaStill, SPEED2Value(speed), 0x03, 0x01, d); }
void PTZVISCAGenImpl::TiltDown(int speed, CMD_DATA& d) { Drive(kViscaStill, SPEED2Value(speed), 0x03, 0x02, d); }
void PTZVISCAGenImpl::SlopeLeftUp(int sx, int sy, CMD_DATA& d) { Drive(SPEED2Value(sx), SPEED2Value(sy), 1, 1, d); }
void PTZVISCAGenImpl::SlopeRightUp(int sx, int sy, CMD_DATA& d) { Drive(SPEED2Value(sx), SPEED2Value(sy), 2, 1, d); }
void PTZVISCAGenImpl::SlopeLeftDown(int sx, int sy, CMD_DATA& d) {
  Drive(SPEED2Value(sx), SPEED2Value(sy), 1, 2, d);
}
void PTZVISCAGenImpl::SlopeRightDown(int sx, int sy, CMD_DATA& d) {
  Drive(SPEED2Value(sx), SPEED2Value(sy), 2, 2, d);
}
// A stop is an ordinary drive frame with both directions at 03. It halts both axes at once, which
// is why the tilt and diagonal stops can reuse it.
void PTZVISCAGenImpl::PanStop(CMD_DATA& d) { Drive(kViscaStill, kViscaStill, 0x03, 0x03, d); }
void PTZVISCAGenImpl::TiltStop(CMD_DATA& d) { PanStop(d); }
void PTZVISCAGenImpl::SlopeStop(CMD_DATA& d) { PanStop(d); }

void PTZVISCAGenImpl::Home(CMD_DATA& d) {
  const U8 body[] = {0x01, 0x06, 0x04};
  Command(body, sizeof(body), d);
}

namespace {
// Zoom: 00 stop, 02 tele, 03 wide. Focus: 00 stop, 02 far, 03 near.
// Focus mode: 02 auto, 03 manual.
const U8 kViscaZoom[] = {0x01, 0x04, 0x07};
const U8 kViscaFocus[] = {0x01, 0x04, 0x08};
const U8 kViscaFocusMode[] = {0x01, 0x04, 0x38};
}  // namespace

void PTZVISCAGenImpl::ZoomIn(int, CMD_DATA& d) {
  // The zoom command used here has no speed field, so the speed argument is ignored.
  const U8 body[] = {kViscaZoom[0], kViscaZoom[1], kViscaZoom[2], 0x02};
  Command(body, sizeof(body), d);
}
void PTZVISCAGenImpl::ZoomOut(int, CMD_DATA& d) {
  const U8 body[] = {kViscaZoom[0], kViscaZoom[1], kViscaZoom[2], 0x03};
  Command(body, sizeof(body), d);
}
void PTZVISCAGenImpl::ZoomStop(CMD_DATA& d) {
  const U8 body[] = {kViscaZoom[0], kViscaZoom[1], kViscaZoom[2], 0x00};
  Command(body, sizeof(body), d);
}
void PTZVISCAGenImpl::FocusFar(int, CMD_DATA& d) {
  const U8 manual[] = {kViscaFocusMode[0], kViscaFocusMode[1], kViscaFocusMode[2], 0x03};
  const U8 far[] = {kViscaFocus[0], kViscaFocus[1], kViscaFocus[2], 0x02};
  // The switch to manual must come first, because in automatic mode the camera controls the focus
  // itself and the move would not hold. The pair takes two slots of the batch.
  Command(manual, sizeof(manual), d);
  Command(far, sizeof(far), d);
}
void PTZVISCAGenImpl::FocusNear(int, CMD_DATA& d) {
  const U8 manual[] = {kViscaFocusMode[0], kViscaFocusMode[1], kViscaFocusMode[2], 0x03};
  const U8 near[] = {kViscaFocus[0], kViscaFocus[1], kViscaFocus[2], 0x03};
  Command(manual, sizeof(manual), d);
  Command(near, sizeof(near), d);
}
void PTZVISCAGenImpl::FocusStop(CMD_DATA& d) {
  // Ends the move only. The camera stays in manual focus until AutoFocus sends mode 02.
  const U8 body[] = {kViscaFocus[0], kViscaFocus[1], kViscaFocus[2], 0x00};
  Command(body, sizeof(body), d);
}
void PTZVISCAGenImpl::AutoFocus(CMD_DATA& d) {
  const U8 body[] = {kViscaFocusMode[0], kViscaFocusMode[1], kViscaFocusMode[2], 0x02};
  Command(body, sizeof(body), d);
}

// Memory recall: 01 04 3F 02 pp.
void PTZVISCAGenImpl::PresetGo(unsigned preset, CMD_DATA& d) {
  // The limit also keeps the data byte below 0x80, so a preset can never be read as the 0xFF
  // terminator. For address 0, preset 5 becomes 81 01 04 3F 02 05 FF.
  if (preset > kViscaMaxPreset) return;
  const U8 body[] = {0x01, 0x04, 0x3F, 0x02, Low(static_cast<int>(preset))};
  Command(body, sizeof(body), d);
}

// --------------------------------------------------------------- Pelco-D --
namespace {
// Shared by the Pelco-D and Pelco-P generators, so a change here alters the speeds of both. The
// maker's dialect has its own table.
const U8 kPelcoTable[5] = {0x1C, 0x1D, 0x1F, 0x23, 0x2A};
}  // namespace

// The address is not checked; Frame sends its low 8 bits, so 257 would speak to address 1.
PTZPelcoDGenImpl::PTZPelcoDGenImpl(int address) : IPTZCmdGen(address) {}

const char* PTZPelcoDGenImpl::GetDomeName() { return "Pelco_D"; }

U8 PTZPelcoDGenImpl::SPEED2Value(int speed) { return FromTable(kPelcoTable, speed, 2); }
// The motion methods below take their speeds from here and send through Frame. PTZKorPelcoDGenImpl
// inherits those methods and brings its own Speed and Frame, which take effect in them only as
// long as both are virtual.
U8 PTZPelcoDGenImpl::Speed(int speed) { return SPEED2Value(speed); }

void PTZPelcoDGenImpl::Frame(U8 c1, U8 c2, U8 d1, U8 d2, CMD_DATA& d) {
  PelcoD(d, kPelcoDPause, Low(m_address), c1, c2, d1, d2);
}

// Data 1 is the pan speed and data 2 the tilt speed; the axis that does not move gets 0.
void PTZPelcoDGenImpl::PanLeft(int speed, CMD_DATA& d) { Frame(0, kLeft, Speed(speed), 0, d); }
void PTZPelcoDGenImpl::PanRight(int speed, CMD_DATA& d) { Frame(0, kRight, Speed(speed), 0, d); }
void PTZPelcoDGenImpl::TiltUp(int speed, CMD_DATA& d) { Frame(0, kUp, 0, Speed(speed), d); }
void PTZPelcoDGenImpl::TiltDown(int speed, CMD_DATA& d) { Frame(0, kDown, 0, Speed(speed), d); }
void PTZPelcoDGenImpl::SlopeLeftUp(int sx, int sy, CMD_DATA& d) {
  // Pelco directions are single bits, so a diagonal is simply both bits in one frame: left 0x04
  // and up 0x08 make 0x0C.
  Frame(0, kLeft | kUp, Speed(sx), Speed(sy), d);
}
void PTZPelcoDGenImpl::SlopeRightUp(int sx, int sy, CMD_DATA& d) {
  Frame(0, kRight | kUp, Speed(sx), Speed(sy), d);
}
void PTZPelcoDGenImpl::SlopeLeftDown(int sx, int sy, CMD_DATA& d) {
  Frame(0, kLeft | kDown, Speed(sx), Speed(sy), d);
}
void PTZPelcoDGenImpl::SlopeRightDown(int sx, int sy, CMD_DATA& d) {
  Frame(0, kRight | kDown, Speed(sx), Speed(sy), d);
}
void PTZPelcoDGenImpl::ZoomIn(int, CMD_DATA& d) { Frame(0, kTele, 0, 0, d); }
void PTZPelcoDGenImpl::ZoomOut(int, CMD_DATA& d) { Frame(0, kWide, 0, 0, d); }
void PTZPelcoDGenImpl::FocusNear(int, CMD_DATA& d) { Frame(kPelcoDNearCmd1, 0, 0, 0, d); }
void PTZPelcoDGenImpl::FocusFar(int, CMD_DATA& d) { Frame(0, kPelcoDFarCmd2, 0, 0, d); }
// A frame with no bit set is Pelco's stop for every movement, so each of the stop methods has the
// same effect: a pan stop also ends a running zoom or focus move.
void PTZPelcoDGenImpl::PanStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoDGenImpl::TiltStop(CMD_DATA& d) { PanStop(d); }
void PTZPelcoDGenImpl::ZoomStop(CMD_DATA& d) { PanStop(d); }
void PTZPelcoDGenImpl::FocusStop(CMD_DATA& d) { PanStop(d); }
void PTZPelcoDGenImpl::SlopeStop(CMD_DATA& d) { PanStop(d); }
void PTZPelcoDGenImpl::Home(CMD_DATA& d) { Frame(0, kPelcoGoPreset, 0, kPelcoHomePreset, d); }
// No frame is defined for auto focus here, so the batch stays unchanged.
void PTZPelcoDGenImpl::AutoFocus(CMD_DATA&) {}
void PTZPelcoDGenImpl::PresetGo(unsigned preset, CMD_DATA& d) {
  U8 p;
  // The preset takes the place of the tilt speed in data 2. Preset 256 and above sends nothing
  // rather than wrapping to a low number.
  if (OneByte(preset, p)) Frame(0, kPelcoGoPreset, 0, p, d);
}

// --------------------------------------------------------------- Pelco-P --
// 0xA0, address, data 1 to 4, 0xAF, and the XOR of the seven bytes. Data 1
// carries the focus bits (0x01 far, 0x02 near), data 2 the motion bits as
// Pelco-D's command 2, data 3 and 4 the pan and tilt speeds.
namespace {
const U32 kPelcoPPause = 50;
// The bits are the other way round from Pelco-D, where 0x01 in command 1 means near. The focus
// constants of the two protocols must not be exchanged.
const U8 kPelcoPFar = 0x01, kPelcoPNear = 0x02;
}  // namespace

PTZPelcoPGenImpl::PTZPelcoPGenImpl(int address) : IPTZCmdGen(address) {}

const char* PTZPelcoPGenImpl::GetDomeName() { return "Pelco_P"; }

U8 PTZPelcoPGenImpl::SPEED2Value(int speed) { return FromTable(kPelcoTable, speed, 2); }

void PTZPelcoPGenImpl::Frame(U8 d1, U8 d2, U8 d3, U8 d4, CMD_DATA& d) {
  const U8 b[7] = {0xA0, Low(m_address), d1, d2, d3, d4, 0xAF};
  U8 x = 0;
  // The XOR covers the start byte 0xA0 and the end byte 0xAF as well. For address 1 panning left
  // at speed 1, A0 01 00 04 1C 00 AF gives 0x16.
  for (U8 v : b) x = static_cast<U8>(x ^ v);
  Put(d, kPelcoPPause, {b[0], b[1], b[2], b[3], b[4], b[5], b[6], x});
}

void PTZPelcoPGenImpl::PanLeft(int speed, CMD_DATA& d) { Frame(0, kLeft, SPEED2Value(speed), 0, d); }
void PTZPelcoPGenImpl::PanRight(int speed, CMD_DATA& d) { Frame(0, kRight, SPEED2Value(speed), 0, d); }
void PTZPelcoPGenImpl::TiltUp(int speed, CMD_DATA& d) { Frame(0, kUp, 0, SPEED2Value(speed), d); }
void PTZPelcoPGenImpl::TiltDown(int speed, CMD_DATA& d) { Frame(0, kDown, 0, SPEED2Value(speed), d); }
void PTZPelcoPGenImpl::SlopeLeftUp(int sx, int sy, CMD_DATA& d) {
  Frame(0, kLeft | kUp, SPEED2Value(sx), SPEED2Value(sy), d);
}
void PTZPelcoPGenImpl::SlopeRightUp(int sx, int sy, CMD_DATA& d) {
  Frame(0, kRight | kUp, SPEED2Value(sx), SPEED2Value(sy), d);
}
void PTZPelcoPGenImpl::SlopeLeftDown(int sx, int sy, CMD_DATA& d) {
  Frame(0, kLeft | kDown, SPEED2Value(sx), SPEED2Value(sy), d);
}
void PTZPelcoPGenImpl::SlopeRightDown(int sx, int sy, CMD_DATA& d) {
  Frame(0, kRight | kDown, SPEED2Value(sx), SPEED2Value(sy), d);
}
void PTZPelcoPGenImpl::ZoomIn(int, CMD_DATA& d) { Frame(0, kTele, 0, 0, d); }
void PTZPelcoPGenImpl::ZoomOut(int, CMD_DATA& d) { Frame(0, kWide, 0, 0, d); }
void PTZPelcoPGenImpl::FocusFar(int, CMD_DATA& d) { Frame(kPelcoPFar, 0, 0, 0, d); }
void PTZPelcoPGenImpl::FocusNear(int, CMD_DATA& d) { Frame(kPelcoPNear, 0, 0, 0, d); }
// As in Pelco-D, all data bytes at 0 end every movement, so the other stops send this frame too.
void PTZPelcoPGenImpl::PanStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoPGenImpl::TiltStop(CMD_DATA& d) { PanStop(d); }
void PTZPelcoPGenImpl::ZoomStop(CMD_DATA& d) { PanStop(d); }
void PTZPelcoPGenImpl::FocusStop(CMD_DATA& d) { PanStop(d); }
void PTZPelcoPGenImpl::SlopeStop(CMD_DATA& d) { PanStop(d); }
void PTZPelcoPGenImpl::Home(CMD_DATA& d) { Frame(0, kPelcoGoPreset, 0, kPelcoHomePreset, d); }
void PTZPelcoPGenImpl::AutoFocus(CMD_DATA&) {}
void PTZPelcoPGenImpl::PresetGo(unsigned preset, CMD_DATA& d) {
  U8 p;
  if (OneByte(preset, p)) Frame(0, kPelcoGoPreset, 0, p, d);
}

// ------------------------------------------------- the maker's Pelco-D --
// Pelco-D frames to address + 1, with the extended command 0x2B (auto focus
// mode: 0 automatic, 1 on, 2 off) around the lens operations.
namespace {
const U32 kKorPelcoDPause = 100;
const U8 kAutoFocusMode = 0x2B;
const U8 kKorPelcoDTable[5] = {5, 12, 24, 36, 48};
}  // namespace

PTZKorPelcoDGenImpl::PTZKorPelcoDGenImpl(int address) : PTZPelcoDGenImpl(address) {}

const char* PTZKorPelcoDGenImpl::GetDomeName() { return "Korvane_PelcoD"; }

// Speed 1, and any speed outside 2 to 5, sends 5.
U8 PTZKorPelcoDGenImpl::SPEED2Value(int speed) { return FromTable(kKorPelcoDTable, speed, 0); }
U8 PTZKorPelcoDGenImpl::Speed(int speed) { return SPEED2Value(speed); }

void PTZKorPelcoDGenImpl::Frame(U8 c1, U8 c2, U8 d1, U8 d2, CMD_DATA& d) {
  // Address 0 goes out as 1. Only the low 8 bits are sent, so address 255 wraps to 0.
  PelcoD(d, kKorPelcoDPause, Low(m_address + 1), c1, c2, d1, d2);
}

// Home is a recall of preset 0. PresetGo below sends 1 to 255, so it can never trigger this by
// accident.
void PTZKorPelcoDGenImpl::Home(CMD_DATA& d) { Frame(0, kPelcoGoPreset, 0, 0, d); }
void PTZKorPelcoDGenImpl::AutoFocus(CMD_DATA& d) {
  // The order decides the final mode: first on, then automatic, so the dome is left in mode 0.
  Frame(0, kAutoFocusMode, 0, 0x01, d);
  Frame(0, kAutoFocusMode, 0, 0x00, d);
}
// Auto focus off, then the published Pelco-D focus bits.
void PTZKorPelcoDGenImpl::FocusFar(int, CMD_DATA& d) {
  // Auto focus has to be off before the move starts, or it could pull the focus back. The
  // inherited FocusStop sends only the plain stop, so the mode stays off until AutoFocus is
  // called.
  Frame(0, kAutoFocusMode, 0, 0x02, d);
  Frame(0, kPelcoDFarCmd2, 0, 0, d);
}
void PTZKorPelcoDGenImpl::FocusNear(int, CMD_DATA& d) {
  Frame(0, kAutoFocusMode, 0, 0x02, d);
  Frame(kPelcoDNearCmd1, 0, 0, 0, d);
}
// The dome counts its presets from 1.
void PTZKorPelcoDGenImpl::PresetGo(unsigned preset, CMD_DATA& d) {
  // Presets 0 to 254 become 1 to 255. 255 is refused because adding 1 would wrap it to 0, the
  // number Home sends.
  if (preset >= 0xFF) return;
  Frame(0, kPelcoGoPreset, 0, Low(static_cast<int>(preset + 1)), d);
}

// -------------------------------------------------- the motorised lens --
// 0xFF, 0x01, command 1, command 2, 0, 0, and the sum of the six bytes
// (the sync byte included).
namespace {
const U32 kMotorPause = 50;
}  // namespace

PTZMotorGenImpl::PTZMotorGenImpl(int address) : IPTZCmdGen(address) {}

const char* PTZMotorGenImpl::GetDomeName() { return "Korvane_Motor"; }

void PTZMotorGenImpl::Lens(U8 c1, U8 c2, CMD_DATA& d) {
  // The address byte is fixed at 0x01; the address given to the constructor is not used in the
  // frame.
  const U8 b[6] = {0xFF, 0x01, c1, c2, 0x00, 0x00};
  // Counting the 0xFF makes the sum one less, modulo 256, than Pelco-D's for the same bytes. Zoom
  // in is FF 01 00 20 00 00 with the sum 0x20, where Pelco-D would end in 0x21, so the PelcoD
  // helper cannot replace this.
  Put(d, kMotorPause, {b[0], b[1], b[2], b[3], b[4], b[5], Sum(b, 0, 6)});
}

void PTZMotorGenImpl::ZoomIn(int, CMD_DATA& d) { Lens(0x00, 0x20, d); }
void PTZMotorGenImpl::ZoomOut(int, CMD_DATA& d) { Lens(0x00, 0x40, d); }
void PTZMotorGenImpl::ZoomStop(CMD_DATA& d) { Lens(0x00, 0x00, d); }
void PTZMotorGenImpl::FocusNear(int, CMD_DATA& d) { Lens(0x01, 0x00, d); }
void PTZMotorGenImpl::FocusFar(int, CMD_DATA& d) { Lens(0x00, 0x80, d); }
// The focus stop sets the near and far bits together, while the zoom stop sends both command bytes
// as 0. The two are not interchangeable here as they are in Pelco-D.
void PTZMotorGenImpl::FocusStop(CMD_DATA& d) { Lens(0x01, 0x80, d); }
void PTZMotorGenImpl::AutoFocus(CMD_DATA& d) { Lens(0x00, 0x2B, d); }
// The lens neither pans, tilts nor holds presets.
void PTZMotorGenImpl::PanLeft(int, CMD_DATA&) {}
// These methods leave the batch as it is, so a caller that starts with an empty one finds cmdCount
// still 0 and has nothing to send.
void PTZMotorGenImpl::PanRight(int, CMD_DATA&) {}
void PTZMotorGenImpl::TiltUp(int, CMD_DATA&) {}
void PTZMotorGenImpl::TiltDown(int, CMD_DATA&) {}
void PTZMotorGenImpl::PanStop(CMD_DATA&) {}
void PTZMotorGenImpl::TiltStop(CMD_DATA&) {}
void PTZMotorGenImpl::Home(CMD_DATA&) {}
void PTZMotorGenImpl::SlopeRightUp(int, int, CMD_DATA&) {}
void PTZMotorGenImpl::SlopeLeftUp(int, int, CMD_DATA&) {}
void PTZMotorGenImpl::SlopeRightDown(int, int, CMD_DATA&) {}
void PTZMotorGenImpl::SlopeLeftDown(int, int, CMD_DATA&) {}
void PTZMotorGenImpl::SlopeStop(CMD_DATA&) {}
void PTZMotorGenImpl::PresetGo(unsigned, CMD_DATA&) {}

// ------------------------------------------------------------------ VPTZ --
void CMD_FORMAT(U8 (&buf)[8], int type, int address, int speedX, int speedY, const U8* data) {
  // Clearing first fixes the result for a type out of range, which is eight zero bytes, and leaves
  // the four data bytes at 0 when no data is given.
  std::memset(buf, 0, sizeof(buf));
  if (type < VPTZ_CMD_MIN || type > VPTZ_CMD_MAX) return;
  buf[0] = Low(type);
  buf[1] = Low(address);
  // Both speeds share one byte, tilt in the high half and pan in the low half: speedX 3 and speedY
  // 5 give 0x53. Each keeps only its low 4 bits, so 17 is sent as 1. The unsigned casts keep the
  // shift well defined for a negative speed.
  buf[2] = static_cast<U8>((static_cast<unsigned>(speedY) << 4) | (static_cast<unsigned>(speedX) & 0x0F));
  // Reads exactly four bytes, so a non-null `data` must point to at least that many.
  if (data != nullptr) std::memcpy(buf + 3, data, 4);
  // Must come last, as it sums the seven bytes before it.
  buf[7] = Sum(buf, 0, 7);
}

namespace {
const U32 kVptzPause = 50;
}  // namespace

PTZKorVPTZGenImpl::PTZKorVPTZGenImpl(int address) : IPTZCmdGen(address) {
  // The address fills one byte of the frame unchanged, so a value outside 0 to 255 would be cut to
  // some other address.
  if (address < 0 || address > 255) throw std::invalid_argument("PTZKorVPTZGenImpl addr is invalid");
}

const char* PTZKorVPTZGenImpl::GetDomeName() { return "Korvane_VPTZ"; }

void PTZKorVPTZGenImpl::Frame(int type, int speedX, int speedY, const U8* data, CMD_DATA& d) {
  U8 f[8];
  CMD_FORMAT(f, type, m_address, speedX, speedY, data);
  Put(d, kVptzPause, {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
}

// Speeds are passed on without a table, unlike in most generators here, so the useful range is the
// 0 to 15 of a half byte. Tilt uses the high half; pan, zoom and focus use the low half.
void PTZKorVPTZGenImpl::TiltUp(int speed, CMD_DATA& d) { Frame(VPTZ_UP, 0, speed, nullptr, d); }
void PTZKorVPTZGenImpl::TiltDown(int speed, CMD_DATA& d) { Frame(VPTZ_DOWN, 0, speed, nullptr, d); }
void PTZKorVPTZGenImpl::PanLeft(int speed, CMD_DATA& d) { Frame(VPTZ_LEFT, speed, 0, nullptr, d); }
void PTZKorVPTZGenImpl::PanRight(int speed, CMD_DATA& d) { Frame(VPTZ_RIGHT, speed, 0, nullptr, d); }
void PTZKorVPTZGenImpl::ZoomIn(int speed, CMD_DATA& d) { Frame(VPTZ_ZOOMIN, speed, 0, nullptr, d); }
void PTZKorVPTZGenImpl::ZoomOut(int speed, CMD_DATA& d) { Frame(VPTZ_ZOOMOUT, speed, 0, nullptr, d); }
void PTZKorVPTZGenImpl::FocusNear(int speed, CMD_DATA& d) { Frame(VPTZ_FOCUSIN, speed, 0, nullptr, d); }
void PTZKorVPTZGenImpl::FocusFar(int speed, CMD_DATA& d) { Frame(VPTZ_FOCUSOUT, speed, 0, nullptr, d); }
void PTZKorVPTZGenImpl::Home(CMD_DATA& d) { Frame(VPTZ_HOME, 0, 0, nullptr, d); }
void PTZKorVPTZGenImpl::SlopeLeftDown(int sx, int sy, CMD_DATA& d) { Frame(VPTZ_DOWNLEFT, sx, sy, nullptr, d); }
void PTZKorVPTZGenImpl::SlopeRightDown(int sx, int sy, CMD_DATA& d) { Frame(VPTZ_DOWNRIGHT, sx, sy, nullptr, d); }
void PTZKorVPTZGenImpl::SlopeLeftUp(int sx, int sy, CMD_DATA& d) { Frame(VPTZ_UPLEFT, sx, sy, nullptr, d); }
void PTZKorVPTZGenImpl::SlopeRightUp(int sx, int sy, CMD_DATA& d) { Frame(VPTZ_UPRIGHT, sx, sy, nullptr, d); }
void PTZKorVPTZGenImpl::AutoFocus(CMD_DATA& d) { Frame(VPTZ_AUTO_FOCUS_ON, 0, 0, nullptr, d); }
// Each kind of movement has its own stop type, so a pan stop must not stand in for a tilt, zoom or
// focus stop.
void PTZKorVPTZGenImpl::PanStop(CMD_DATA& d) { Frame(VPTZ_PAN_STOP, 0, 0, nullptr, d); }
void PTZKorVPTZGenImpl::TiltStop(CMD_DATA& d) { Frame(VPTZ_TILT_STOP, 0, 0, nullptr, d); }
void PTZKorVPTZGenImpl::ZoomStop(CMD_DATA& d) { Frame(VPTZ_ZOOM_STOP, 0, 0, nullptr, d); }
void PTZKorVPTZGenImpl::FocusStop(CMD_DATA& d) { Frame(VPTZ_FOCUS_STOP, 0, 0, nullptr, d); }
void PTZKorVPTZGenImpl::SlopeStop(CMD_DATA& d) { Frame(VPTZ_SLOPE_STOP, 0, 0, nullptr, d); }
void PTZKorVPTZGenImpl::PresetGo(unsigned preset, CMD_DATA& d) {
  U8 data[4] = {0, 0, 0, 0};
  // The preset goes into the first data byte, byte 3 of the frame, and the other three stay 0. A
  // preset above 255 sends nothing.
  if (OneByte(preset, data[0])) Frame(VPTZ_PRESET_GO, 0, 0, data, d);
}

// ------------------------------------------------------------------ ONVIF --
// Three bytes: address, code, value. A diagonal move is a pan frame and a
// tilt frame with a longer pause; the stops send the motion's code with 0.
namespace {
const U32 kOnvifPause = 30;
const U32 kOnvifPairPause = 50;
const U8 kOnvifUp = 0x00, kOnvifDown = 0x01, kOnvifLeft = 0x02, kOnvifRight = 0x03;
const U8 kOnvifIn = 0x04, kOnvifOut = 0x05, kOnvifNear = 0x06, kOnvifFar = 0x07;
const U8 kOnvifPreset = 0x09, kOnvifHome = 0x0A, kOnvifAutoFocus = 0x11;
const U8 kOnvifModeValue = 14;
}  // namespace

PTZOnvifGenImpl::PTZOnvifGenImpl(int address) : IPTZCmdGen(address) {}

const char* PTZOnvifGenImpl::GetDomeName() { return "ONVIF"; }

U8 PTZOnvifGenImpl::SPEED2Value(int speed) {
  static const U8 table[5] = {4, 9, 14, 19, 24};
  // A speed outside 1 to 5 sends 14, the same as speed 3.
  return FromTable(table, speed, 2);
}

// The frame has no start byte, terminator or checksum. The address is cut to its low 8 bits
// without a check.
void PTZOnvifGenImpl::Frame(U8 code, U8 value, CMD_DATA& d) { Put(d, kOnvifPause, {Low(m_address), code, value}); }

void PTZOnvifGenImpl::Diagonal(U8 panCode, U8 panValue, U8 tiltCode, U8 tiltValue, CMD_DATA& d) {
  Frame(panCode, panValue, d);
  Frame(tiltCode, tiltValue, d);
  // Must follow both frames, since each Frame call sets the pause back to 30. The longer pause
  // then applies to the whole batch, including frames that were already in it.
  d.cmdInterval = kOnvifPairPause;
}

void PTZOnvifGenImpl::TiltUp(int speed, CMD_DATA& d) { Frame(kOnvifUp, SPEED2Value(speed), d); }
void PTZOnvifGenImpl::TiltDown(int speed, CMD_DATA& d) { Frame(kOnvifDown, SPEED2Value(speed), d); }
void PTZOnvifGenImpl::PanLeft(int speed, CMD_DATA& d) { Frame(kOnvifLeft, SPEED2Value(speed), d); }
void PTZOnvifGenImpl::PanRight(int speed, CMD_DATA& d) { Frame(kOnvifRight, SPEED2Value(speed), d); }
void PTZOnvifGenImpl::ZoomIn(int speed, CMD_DATA& d) { Frame(kOnvifIn, SPEED2Value(speed), d); }
void PTZOnvifGenImpl::ZoomOut(int speed, CMD_DATA& d) { Frame(kOnvifOut, SPEED2Value(speed), d); }
void PTZOnvifGenImpl::FocusNear(int speed, CMD_DATA& d) { Frame(kOnvifNear, SPEED2Value(speed), d); }
void PTZOnvifGenImpl::FocusFar(int speed, CMD_DATA& d) { Frame(kOnvifFar, SPEED2Value(speed), d); }
// There is no stop code: value 0 on one direction of an axis is used whichever way it was moving.
// Down stands for tilt, right for pan, out for zoom and far for focus.
void PTZOnvifGenImpl::TiltStop(CMD_DATA& d) { Frame(kOnvifDown, 0, d); }
void PTZOnvifGenImpl::PanStop(CMD_DATA& d) { Frame(kOnvifRight, 0, d); }
void PTZOnvifGenImpl::ZoomStop(CMD_DATA& d) { Frame(kOnvifOut, 0, d); }
void PTZOnvifGenImpl::FocusStop(CMD_DATA& d) { Frame(kOnvifFar, 0, d); }
void PTZOnvifGenImpl::Home(CMD_DATA& d) { Frame(kOnvifHome, kOnvifModeValue, d); }
void PTZOnvifGenImpl::AutoFocus(CMD_DATA& d) { Frame(kOnvifAutoFocus, kOnvifModeValue, d); }
void PTZOnvifGenImpl::SlopeLeftUp(int sx, int sy, CMD_DATA& d) { Diagonal(kOnvifLeft, SPEED2Value(sx), kOnvifUp, SPEED2Value(sy), d); }
void PTZOnvifGenImpl::SlopeRightUp(int sx, int sy, CMD_DATA& d) { Diagonal(kOnvifRight, SPEED2Value(sx), kOnvifUp, SPEED2Value(sy), d); }
void PTZOnvifGenImpl::SlopeLeftDown(int sx, int sy, CMD_DATA& d) { Diagonal(kOnvifLeft, SPEED2Value(sx), kOnvifDown, SPEED2Value(sy), d); }
void PTZOnvifGenImpl::SlopeRightDown(int sx, int sy, CMD_DATA& d) {
  Diagonal(kOnvifRight, SPEED2Value(sx), kOnvifDown, SPEED2Value(sy), d);
}
// The pan stop, then the tilt stop.
void PTZOnvifGenImpl::SlopeStop(CMD_DATA& d) { Diagonal(kOnvifRight, 0, kOnvifDown, 0, d); }
void PTZOnvifGenImpl::PresetGo(unsigned preset, CMD_DATA& d) {
  U8 p;
  if (OneByte(preset, p)) Frame(kOnvifPreset, p, d);
}
