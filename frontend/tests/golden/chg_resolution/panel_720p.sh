#!/bin/bash
set_outports -digital -vmf /kyx/chimei133.vmf -cs rgb_0_255 -hdmi_chip none -audio_engine 0