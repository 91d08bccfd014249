#!/bin/bash
set_outports -digital -hdmi_chip CAT6611 -f HDMI_480p59 -audio_engine 0