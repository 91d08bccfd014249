// Weather icons of our own, laid out by the root builder under the box's
// names: /kyx/images/_0.png to _47.png for the feed's condition codes and
// _3200.png for no data. Each is a small picture on a clear background: a
// sun, a moon, clouds, rain, snow, hail, a bolt, fog, wind, cold or heat,
// as the code's condition is.
#pragma once

#include "fbpng.h"

#include <string>

namespace weathericons {

// The condition codes the feed gives (0 to 47), and the no-data code.
constexpr int kCodes = 48;
constexpr int kNoData = 3200;

// The icon of a code (any other code than 0 to 47 gives the no-data icon).
fbpng::Image icon(int code);

// Writes _0.png to _47.png and _3200.png into a folder (a host path).
// False when one cannot be written.
bool write_all(const std::string& folder, std::string* err);

}  // namespace weathericons
