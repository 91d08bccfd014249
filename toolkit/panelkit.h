// panelkit, the widget toolkit on the framebuffer: everything at once.
#pragma once

#include "sp_types.h"
#include "sp_screen.h"
#include "sp_obj.h"
#include "sp_container.h"
#include "sp_event.h"
#include "sp_timer.h"
#include "sp_draw.h"
#include "sp_image.h"
#include "sp_bitmap.h"
#include "sp_font.h"
#include "sp_text.h"
#include "sp_text_label.h"
