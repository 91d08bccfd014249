// The photo zone (thread_playPhoto): plays the pictures of one zone of
// zone_item as a slide show and reports each picture of zones 0 and 1 on
// the play-report queue (100), until STATUS is "gotoMenu" or ShowMSG is
// "YES". It then sets PHOTO_PLAYING to "NO", sends its exit message
// (send_photo_thread_exit, command_loop.h) and returns, which ends its
// thread; when the exit message cannot be sent the process ends, since the
// command loop would otherwise wait for it for ever.
#pragma once

void thread_playPhoto(int zone);
