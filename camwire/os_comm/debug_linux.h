// Log helpers shared by camwire, mgmt_bridge, mgmt_agent and streamtap.
// Every line reads "<module tag>::<function>: <text>".
#pragma once

// Prints the line to standard output. The text is cut at 2047 characters.
void _PrintString(const char* prodtName, const char* funcName, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes the same line to syslog at LOG_INFO.
void _SyslogString(const char* prodtName, const char* funcName, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
