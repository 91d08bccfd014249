/*
 * Rejects null, empty and overlong text first, then tests each byte as unsigned, since
 * std::isalnum is undefined for a negative char.
 */
#include "netnames.h"

#include <cctype>
#include <cstring>

namespace netnames {

bool is_interface_name(const char* text) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 15 || text[0] == '-' || text[0] == '.') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == ':' || c == '-')) return false;
  }
  return true;
}

}  // namespace netnames
