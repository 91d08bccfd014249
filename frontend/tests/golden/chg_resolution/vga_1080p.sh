#!/bin/bash
set_outports -component -cav_mode rgb_scart -cs rgb_0_255 -digital_timing -f VESA_1080px60 -asp 4 3 -digital -cs rgb_0_255 -hdmi_chip CAT6611 -f VESA_1080px60 -audio_engine 0