// What panelkit's own files share and nothing outside sees.
#pragma once

#include "sp_types.h"
#include "surface.h"

namespace pk {

// Writes the library's "Error: [%d] %s\n" line.
void error_line(const char* what);

// The page an object belongs to (nullptr when its index is no page).
sp_page* page_of(const sp_obj* obj);

// Clears a page's focus when it is `obj` or lies inside `obj`.
void drop_focus_inside(sp_obj* obj);

// Lets go of the object's background copy: an owned one is freed, one
// supplied from outside is only forgotten (it is not ours to free); status
// bits 16 and 32 are cleared.
void drop_bg(sp_obj* obj);

}  // namespace pk
