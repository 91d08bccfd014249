#!/bin/bash
set_outports -digital -hdmi_chip CAT6611 -f HDMI_640x48059 -asp 16 9 -audio_engine 0