// The register bus of the media processor: the chip maker's kernel driver
// (llad) and the bus on it (gbus), 32-bit registers by address.
//
// On a host the bus reaches the registers put behind it with
// mrua_sim::attach_registers or, when none are, the board simulator of the
// current box root (boardsim.h); without either (or with the failure switch
// of mrua_sim.h set for gbus) the driver does not open.
#pragma once

#include "mrua.h"

struct LLAD;
struct GBUS;

// Opens driver `index` (decimal text, "0" to "15"); null when it is not there.
LLAD* llad_open(const char* index);
void llad_close(LLAD* driver);

// The register bus of an open driver; null on failure.
GBUS* gbus_open(LLAD* driver);
void gbus_close(GBUS* bus);

RMuint32 gbus_read_uint32(GBUS* bus, RMuint32 reg);
void gbus_write_uint32(GBUS* bus, RMuint32 reg, RMuint32 value);
