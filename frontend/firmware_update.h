// The firmware update from the management server: the command loop calls
// it on CMD_LOCK_RELEASE while a server image waits (STATUS already
// "Locking"). A successful update reboots the box; a failed one shows its
// message, sends menu_state and returns to the settings main menu.
#pragma once

void UpdateFW_FromCMS();
