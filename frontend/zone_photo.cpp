// The photo player is not built yet. Its thread shows nothing, but it keeps
// the photo zone's contract with the command loop: it stays until playback
// ends or the message box asks the photo zones to end, and then sends its
// exit message, without which leaving playback would wait for ever.
#include "zone_photo.h"

#include "boxclock.h"
#include "command_loop.h"
#include "namedvalues.h"
#include "showdeck_names.h"

#include <cstdio>
#include <cstdlib>

void thread_playPhoto(int zone) {
  int photos = 0;
  if (zone >= 0 && zone < MAX_PHOTO_ZONES)
    for (photo_node* n = zone_item[zone].head; n != nullptr; n = n->next) ++photos;
  std::printf("thread_playPhoto: zone %d holds %d photos; the photo player is not built yet, nothing is shown\n",
              zone, photos);
  while (!STATUS.is(FrontStatus::GotoMenu) && !ShowMSG.is(nv::YesNo::YES)) boxclock::sleep_ms(200);
  std::printf("receive stop photo \n");
  PHOTO_PLAYING.set(nv::YesNo::NO);
  std::printf("STOP PLAY\n");
  std::printf("EXIT photoPlayer thread\n");
  if (send_photo_thread_exit() != 0) {
    std::printf("error for sending MSG from *thread_playPhoto to wait_photo_thread_all_stop\n");
    std::fflush(stdout);
    std::exit(1);
  }
}
