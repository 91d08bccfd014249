// One header included through the library a probe links (see CMakeLists.txt).
#include PROBE_HEADER
