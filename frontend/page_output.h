// The output menu: the output port and resolution, tried at once and kept
// only when the message box confirms them.
// Built once at start-up; it registers itself in slot PAGE_OUTPUT of the page
// table (menu_framework.h).
#pragma once

int adv_output_init();
