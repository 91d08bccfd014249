// stagehand: the supervising process of the box. It takes no arguments and
// runs until the box stops (or a queue fails).
#include "boxlog.h"
#include "statemachine.h"

int main() {
  boxlog::init();
  return stagehand_main();
}
