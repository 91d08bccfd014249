/*
 * Passes the command line to streamtap_main; its return value becomes the exit status.
 */
#include "streamtap.h"

int main(int argc, char** argv) { return streamtap_main(argc, argv); }
