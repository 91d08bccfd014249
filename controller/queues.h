// The controller's queue handles, opened at start-up.
#pragma once

extern int qid_ir_send;       // 40: remote-control keys to the front end
extern int qid_adv_send;      // 41: content commands to the front end
extern int qid_content_recv;  // 42: states and settings from the front end and the bridge
extern int qid_rmfp_send;     // 50: media player commands
extern int qid_key_send;      // 51: media player keys
extern int qid_rmfp_recv;     // 52: media player reports
extern int qid_cms_send;      // 100: play reports to the bridge
