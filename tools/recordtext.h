// Queue records as text, for people and tests: one line per record, every
// field by name.
#pragma once

#include "boxmsg.h"

#include <string>

namespace recordtext {

std::string describe(const MsgContentBuf& r);
std::string describe(const mymsgbuf& r);
std::string describe(const MsgPlayback& r);
std::string describe(const MsgRmfpBuf& r);

// Sets one field from "name=value". Numbers are decimal or 0x hex; texts
// take C escapes. False with *err when the field is unknown.
bool set_field(MsgContentBuf* r, const std::string& assignment, std::string* err);
bool set_field(mymsgbuf* r, const std::string& assignment, std::string* err);
bool set_field(MsgPlayback* r, const std::string& assignment, std::string* err);
bool set_field(MsgRmfpBuf* r, const std::string& assignment, std::string* err);

const char* content_cmd_name(uint32_t code);
const char* state_name(uint32_t code);
const char* config_item_name(uint32_t code);
const char* playback_name(uint32_t code);

}  // namespace recordtext
