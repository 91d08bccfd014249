// showdeck, the box's on-screen front end: menus, settings and the zones
// that are not video. Started once by the boot scripts, without arguments.
#include "startup.h"

#include "boxlog.h"

int main() {
  boxlog::init();
  return showdeck_main();
}
