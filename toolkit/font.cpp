// Font access for 8-bit text. The font engine comes with text output; until
// then no font opens, nothing can be measured and no string is rendered.
#include "sp_font.h"

#include <cstdio>

int sp_open_font() {
  std::printf("open font *****************\n");
  std::printf("open font fail........\n");
  return -1;
}

int sp_close_font() { return 0; }

int sp_get_char_size(int, int, int*, int*) { return -1; }

int sp_get_string_size(const char*, int, int*, int*) { return -1; }

uint8_t* sp_get_string_buffer(const char*, int, uint32_t, uint32_t, int, int*, int*) { return nullptr; }
