// PTZ command generators: each turns one camera movement into the raw bytes
// that a dome of one protocol understands on its RS-485 bus. Generators only
// build bytes; the PTZ controller (KorXPTZ) picks one by the dome's protocol
// name and sends the frames through the device's RS-485 pass-through.
//
// Speeds are PTZ_CONTROL_SPEED values 1 to 5; where a protocol maps them
// through a table, any other value counts as the middle speed.
#pragma once

#include "IPCamXTypes.h"

class IPTZCmdGen {
 public:
  // The frames of one operation. The caller zeroes it; an operation that
  // produces no frame (the protocol has no such command, or the preset does
  // not fit the frame's field) leaves cmdCount 0.
  struct CMD_DATA {
    U8 cmd[4][32];    // up to four frames of up to 32 bytes
    U32 cmdLen[4];    // the length of each frame
    U32 cmdCount;     // frames produced
    U32 cmdInterval;  // milliseconds to wait after each frame
  };

  // The operations in their virtual-table order; the destructor comes last.
  virtual const char* GetDomeName() = 0;
  virtual void PanLeft(int speed, CMD_DATA& cmdData) = 0;
  virtual void PanRight(int speed, CMD_DATA& cmdData) = 0;
  virtual void TiltUp(int speed, CMD_DATA& cmdData) = 0;
  virtual void TiltDown(int speed, CMD_DATA& cmdData) = 0;
  virtual void PanStop(CMD_DATA& cmdData) = 0;
  virtual void TiltStop(CMD_DATA& cmdData) = 0;
  virtual void ZoomIn(int speed, CMD_DATA& cmdData) = 0;
  virtual void ZoomOut(int speed, CMD_DATA& cmdData) = 0;
  virtual void ZoomStop(CMD_DATA& cmdData) = 0;
  virtual void FocusNear(int speed, CMD_DATA& cmdData) = 0;
  virtual void FocusFar(int speed, CMD_DATA& cmdData) = 0;
  virtual void FocusStop(CMD_DATA& cmdData) = 0;
  virtual void Home(CMD_DATA& cmdData) = 0;
  virtual void SlopeRightUp(int speedX, int speedY, CMD_DATA& cmdData) = 0;
  virtual void SlopeLeftUp(int speedX, int speedY, CMD_DATA& cmdData) = 0;
  virtual void SlopeRightDown(int speedX, int speedY, CMD_DATA& cmdData) = 0;
  virtual void SlopeLeftDown(int speedX, int speedY, CMD_DATA& cmdData) = 0;
  virtual void SlopeStop(CMD_DATA& cmdData) = 0;
  virtual void AutoFocus(CMD_DATA& cmdData) = 0;
  virtual void PresetGo(unsigned preset, CMD_DATA& cmdData) = 0;
  virtual ~IPTZCmdGen() {}

 protected:
  explicit IPTZCmdGen(int address) : m_address(address) {}
  IPTZCmdGen(const IPTZCmdGen&) = delete;
  IPTZCmdGen& operator=(const IPTZCmdGen&) = delete;

  int m_address;  // the dome's address on the bus
};
static_assert(sizeof(IPTZCmdGen::CMD_DATA) == 152, "four 32-byte frames, their lengths, count and pause");

// Picks the generator for a dome's protocol name (compared without regard to
// letter case, within the record's 32 bytes, which need not hold a NUL) and
// builds it for the dome's address. Null when no protocol has that name.
// Throws std::invalid_argument when the protocol cannot carry the address.
IPTZCmdGen* CreatePTZCmdGen(const U8 (&name)[32], int address);

// The operations that every generator below overrides.
#define PTZ_CMD_GEN_OPERATIONS \
  const char* GetDomeName() override; \
  void PanLeft(int speed, CMD_DATA& cmdData) override; \
  void PanRight(int speed, CMD_DATA& cmdData) override; \
  void TiltUp(int speed, CMD_DATA& cmdData) override; \
  void TiltDown(int speed, CMD_DATA& cmdData) override; \
  void PanStop(CMD_DATA& cmdData) override; \
  void TiltStop(CMD_DATA& cmdData) override; \
  void ZoomIn(int speed, CMD_DATA& cmdData) override; \
  void ZoomOut(int speed, CMD_DATA& cmdData) override; \
  void ZoomStop(CMD_DATA& cmdData) override; \
  void FocusNear(int speed, CMD_DATA& cmdData) override; \
  void FocusFar(int speed, CMD_DATA& cmdData) override; \
  void FocusStop(CMD_DATA& cmdData) override; \
  void Home(CMD_DATA& cmdData) override; \
  void SlopeRightUp(int speedX, int speedY, CMD_DATA& cmdData) override; \
  void SlopeLeftUp(int speedX, int speedY, CMD_DATA& cmdData) override; \
  void SlopeRightDown(int speedX, int speedY, CMD_DATA& cmdData) override; \
  void SlopeLeftDown(int speedX, int speedY, CMD_DATA& cmdData) override; \
  void SlopeStop(CMD_DATA& cmdData) override; \
  void AutoFocus(CMD_DATA& cmdData) override; \
  void PresetGo(unsigned preset, CMD_DATA& cmdData) override;

// The maker's own dome protocol (also spoken by its Sparrow domes).
// Addresses 0 to 255.
class PTZTalonGenImpl : public IPTZCmdGen {
 public:
  explicit PTZTalonGenImpl(int address);
  PTZ_CMD_GEN_OPERATIONS

 private:
  static U8 SPEED2Value(int speed);
  void Motion(U8 s1, U8 s2, U8 direction, CMD_DATA& cmdData);
  void Lens(U8 op, U8 param, CMD_DATA& cmdData);
  U8 A() const;
};

// VISCA. Addresses 0 to 64 are accepted; the cameras 0 to 6 of a chain get
// the headers 0x81 to 0x87, and a higher address produces no frame (0x88 is
// the broadcast header, above it no header exists).
class PTZVISCAGenImpl : public IPTZCmdGen {
 public:
  explicit PTZVISCAGenImpl(int address);
  PTZ_CMD_GEN_OPERATIONS

 private:
  static U8 SPEED2Value(int speed);
  void Drive(U8 panSpeed, U8 tiltSpeed, U8 pan, U8 tilt, CMD_DATA& cmdData);
  void Command(const U8* body, U32 n, CMD_DATA& cmdData);
};

// Pelco-D. Any address; its low byte is sent.
class PTZPelcoDGenImpl : public IPTZCmdGen {
 public:
  explicit PTZPelcoDGenImpl(int address);
  PTZ_CMD_GEN_OPERATIONS

 protected:
  // The speed byte and the frame of this dialect of Pelco-D.
  virtual U8 Speed(int speed);
  virtual void Frame(U8 command1, U8 command2, U8 data1, U8 data2, CMD_DATA& cmdData);

 private:
  static U8 SPEED2Value(int speed);
};

// Pelco-P. Any address; its low byte is sent.
class PTZPelcoPGenImpl : public IPTZCmdGen {
 public:
  explicit PTZPelcoPGenImpl(int address);
  PTZ_CMD_GEN_OPERATIONS

 private:
  static U8 SPEED2Value(int speed);
  void Frame(U8 data1, U8 data2, U8 data3, U8 data4, CMD_DATA& cmdData);
};

// The maker's Pelco-D variant: Pelco-D frames with address + 1, its own
// speed table and pause, its own home and presets, and auto-focus mode
// switching around the lens operations. Any address.
class PTZKorPelcoDGenImpl : public PTZPelcoDGenImpl {
 public:
  explicit PTZKorPelcoDGenImpl(int address);
  const char* GetDomeName() override;
  void FocusNear(int speed, CMD_DATA& cmdData) override;
  void FocusFar(int speed, CMD_DATA& cmdData) override;
  void Home(CMD_DATA& cmdData) override;
  void AutoFocus(CMD_DATA& cmdData) override;
  void PresetGo(unsigned preset, CMD_DATA& cmdData) override;

 protected:
  U8 Speed(int speed) override;
  void Frame(U8 command1, U8 command2, U8 data1, U8 data2, CMD_DATA& cmdData) override;

 private:
  static U8 SPEED2Value(int speed);
};

// The maker's motorised lens: zoom and focus only, on a fixed address.
class PTZMotorGenImpl : public IPTZCmdGen {
 public:
  explicit PTZMotorGenImpl(int address);
  PTZ_CMD_GEN_OPERATIONS

 private:
  void Lens(U8 command1, U8 command2, CMD_DATA& cmdData);
};

// The command types of the maker's VPTZ protocol.
enum VPTZ_CMD_TYPE {
  VPTZ_CMD_MIN = 1,
  VPTZ_UP = 1,
  VPTZ_DOWN = 2,
  VPTZ_LEFT = 3,
  VPTZ_RIGHT = 4,
  VPTZ_ZOOMIN = 5,
  VPTZ_ZOOMOUT = 6,
  VPTZ_FOCUSIN = 7,
  VPTZ_FOCUSOUT = 8,
  VPTZ_PRESET_SET = 9,
  VPTZ_PRESET_GO = 10,
  VPTZ_HOME = 11,
  VPTZ_DOWNLEFT = 12,
  VPTZ_DOWNRIGHT = 13,
  VPTZ_UPLEFT = 14,
  VPTZ_UPRIGHT = 15,
  VPTZ_IRIS_OPEN = 16,
  VPTZ_IRIS_CLOSE = 17,
  VPTZ_AUTO_FOCUS_ON = 18,
  VPTZ_AUTO_FOCUS_OFF = 19,
  VPTZ_AUTO_IRIS_ON = 20,
  VPTZ_AUTO_IRIS_OFF = 21,
  VPTZ_SPEED_SET = 22,
  VPTZ_PAN_STOP = 23,
  VPTZ_TILT_STOP = 24,
  VPTZ_ZOOM_STOP = 25,
  VPTZ_FOCUS_STOP = 26,
  VPTZ_SLOPE_STOP = 27,
  VPTZ_CMD_MAX = 27,
};

// One 8-byte VPTZ frame: type, address, the two speeds in one byte (tilt in
// the high nibble), four data bytes (zero when `data` is null) and the sum of
// the seven bytes. A type outside VPTZ_CMD_MIN to VPTZ_CMD_MAX leaves eight
// zero bytes.
void CMD_FORMAT(U8 (&buf)[8], int type, int address, int speedX, int speedY, const U8* data);

// The maker's VPTZ protocol; speeds travel as given. Addresses 0 to 255.
class PTZKorVPTZGenImpl : public IPTZCmdGen {
 public:
  explicit PTZKorVPTZGenImpl(int address);
  PTZ_CMD_GEN_OPERATIONS

 private:
  void Frame(int type, int speedX, int speedY, const U8* data, CMD_DATA& cmdData);
};

// The three-byte protocol spoken to ONVIF domes. Any address.
class PTZOnvifGenImpl : public IPTZCmdGen {
 public:
  explicit PTZOnvifGenImpl(int address);
  PTZ_CMD_GEN_OPERATIONS

 private:
  static U8 SPEED2Value(int speed);
  void Frame(U8 code, U8 value, CMD_DATA& cmdData);
  void Diagonal(U8 panCode, U8 panValue, U8 tiltCode, U8 tiltValue, CMD_DATA& cmdData);
};
