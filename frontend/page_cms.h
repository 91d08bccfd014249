// The management server menu: the server's address and port.
// Built once at start-up; it registers itself in slot PAGE_CMS of the page
// table (menu_framework.h).
#pragma once

int adv_cms_init();
