#!/bin/bash
set_outports -digital -hdmi_chip CAT6611 -f HDMI_1080p59 -asp 16 9 -audio_engine 0