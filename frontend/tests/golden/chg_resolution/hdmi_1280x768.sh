#!/bin/bash
set_outports -digital -hdmi_chip CAT6611 -f HDMI_1280x76859 -asp 16 9 -audio_engine 0