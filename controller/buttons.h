// The front-panel buttons: a row of buttons read through an I2C port
// expander at 0x4E on the media processor's I2C bus (the SDK's I2C service,
// as the clock tools use it). The controller carries these routines;
// nothing in the box calls them.
#pragma once

#include "rmi2c.h"

// The service instance, the expander's device record and operation record,
// the last byte read or written, its register and the last I2C result.
extern RUA* pRUA;
extern RMI2CDevice i2cdevice;
extern RMI2COps ProbeI2C;
extern RMuint8 data;
extern RMuint32 Adr;
extern RMstatus status;

constexpr RMuint32 BUTTON_EXPANDER = 0x4E;
constexpr RMuint32 BUTTON_CONFIG_REG = 6;  // written 255: the first port's pins are inputs
constexpr RMuint32 BUTTON_INPUT_REG = 0;   // the first port's levels; a pressed button is low

// Sets the expander up: 1, or 0 when no instance could be made or the
// expander does not take the write. A second call first destroys the
// instance of the first.
int Init_Button();

// Reads the buttons into *byte (when given): 0 when exactly one of pins 0 to
// 6 is low and pin 7 high, 1 otherwise, -1 when the expander cannot be read
// (also before Init_Button).
int Get_Button(RMuint8* byte);

// Destroys the instance when there is one; prints "I2C exited".
void Close_Button();
