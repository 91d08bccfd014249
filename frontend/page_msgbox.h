// The message box page: a short text over the screen that waits for OK or
// Back; what they do depends on the message type and the page that opened
// the box. Built once at start-up; it registers itself in slot PAGE_MSGBOX
// of the page table (menu_framework.h). It is opened through show_MSGBox.
#pragma once

#include <cstdint>

int adv_msgbox_init();

// Text (0-terminated 16-bit), message type and the page index of the page
// that opens the box. 0.
int set_msg_option(const uint16_t* text, int type, int page);

// Replaces the text while the box is up. 0.
int chg_msg_text(const uint16_t* text);
