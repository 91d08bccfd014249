#!/bin/bash
osd_resolution='1366x768'
pushd /kyx/SDK/mrua_SMP8654F_3_9_0_dev.mips/MRUA_src/rua/emhwlib_kernel/kernel_src
osdbuf_control -o vga -c$osd_resolution -Ftck:32bpp | tail -n 1 | xargs insmod em8xxxfb.ko
popd;
set_outports -component -cav_mode rgb_scart -cs rgb_0_255 -digital_timing -f VESA_1366x768x60 -asp 16 9 -digital -cs rgb_0_255 -hdmi_chip CAT6611 -f VESA_1366x768x60 -asp 16 9 -audio_engine 0
mknod /dev/ir c 252 0
modprobe irkernel
