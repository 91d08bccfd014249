// camwire's settings, read from /kyx/camwire.ini (key=value lines) each time
// they are needed.
#pragma once

#include <string>

// The factory login that a new CONNECT_INFO carries as user and password:
// CAMWIRE_DEFAULT_LOGIN, "7272" when the file or the key is absent.
std::string KorXDefaultLogin();
