// The infrared remote control: raw codes from /dev/ir become key codes for
// the front end's key relay (queue 40), and some keys act in the controller
// itself (power, volume, camera pages, leaving playback for the menus, and a
// shift key whose second key changes the output resolution).
#pragma once

#include <cstdint>

// The IR device handle the main thread opens for fun_IR; -1 when closed.
extern int ir_fd;

// Opens /dev/ir. On the box it is the IR driver, opened read-only. On a host
// it is a FIFO of 4-byte little-endian codes, opened read-write so that the
// open does not wait for a writer and a writer that closes does not leave
// the descriptor at end-of-file. -1 on failure.
int open_ir_device();

// Key code of a raw remote code; 0 (no key) for codes not in the table.
uint32_t spIRmap(uint32_t raw);

// Key codes with a role in the controller.
enum IrKey : uint32_t {
  IR_KEY_NONE = 0,
  IR_KEY_DIGIT0 = 1,
  IR_KEY_DIGIT7 = 8,
  IR_KEY_POWER = 11,
  IR_KEY_VOL_UP = 14,
  IR_KEY_VOL_DOWN = 15,
  IR_KEY_OVERLAY_TEST = 16,
  IR_KEY_OVERLAY_CLEAR = 17,
  IR_KEY_MUTE = 18,
  IR_KEY_MENU = 24,
  IR_KEY_CAM_PAGE_DOWN = 30,
  IR_KEY_CAM_PAGE_UP = 31,
  IR_KEY_SHIFT = 34
};

namespace remote {

// Seconds without a key after which MENU_TIMEOUT becomes "YES".
constexpr double kMenuTimeoutSeconds = 30.0;

// The remote-control thread's state and its handling of one code or one
// idle pass; fun_IR feeds it from the device.
class Remote {
 public:
  Remote();

  // A pass of 100 ms without a code (the time is taken from the box clock).
  void on_idle();

  // One raw code read from the device.
  void on_code(uint32_t raw);

  bool shift() const { return shift_; }

 private:
  void on_menu_key();
  void mark_key();

  double last_key_;  // box monotonic time of the last code read
  bool shift_ = false;
};

}  // namespace remote
