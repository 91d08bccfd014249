/*
 * Checks how KEY=value text is split, parsed, written back and searched, and which values may be
 * stored. The tests work on strings in memory and share no state.
 */
#include "settingslines.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsLines, SplitsAtTheFirstEquals) {
  struct Case {
    const char* line;
    bool ok;
    const char* key;
    const char* value;
  } cases[] = {
      {"OUTPUT_PORT_TYPE=HDMI\n", true, "OUTPUT_PORT_TYPE", "HDMI"},
      {"WIFI_KEY=ab=cd==\n", true, "WIFI_KEY", "ab=cd=="},  // a value may hold "="
      {"SSID=\r\n", true, "SSID", ""},
      {"=value", true, "", "value"},
      {"NAME=with spaces \n", true, "NAME", "with spaces "},
      {"no equals here\n", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    // Both start empty because the refused lines expect empty strings; an output left untouched
    // passes as well as a cleared one.
    std::string k = "", v = "";
    EXPECT_EQ(settings::split_line(c.line, &k, &v), c.ok) << c.line;
    EXPECT_EQ(k, c.key) << c.line;
    EXPECT_EQ(v, c.value) << c.line;
  }
}

TEST(SettingsLines, ParseFormatRoundTrip) {
  auto e = settings::parse("A=1\ngarbage\nB=x=y\r\nC=\nlast=no newline");
  // Five lines give four entries: "garbage" has no equals sign and is left out, while the last
  // line counts without its newline.
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[1], (settings::Entry{"B", "x=y"}));
  EXPECT_EQ(e[3], (settings::Entry{"last", "no newline"}));
  EXPECT_EQ(settings::parse(settings::format(e)), e);
  std::string v;
  EXPECT_TRUE(settings::find(e, "C", &v));
  EXPECT_EQ(v, "");
  EXPECT_FALSE(settings::find(e, "D", &v));
}

TEST(SettingsLines, RefusesValuesThatWouldAddLines) {
  EXPECT_TRUE(settings::value_is_storable("192.168.1.10"));
  EXPECT_TRUE(settings::value_is_storable("caf\xc3\xa9 = ok"));
  EXPECT_FALSE(settings::value_is_storable("x\nCMS_IP=evil"));
  EXPECT_FALSE(settings::value_is_storable("x\r"));
  // The explicit length 3 keeps the 0 byte and the "b"; the bare literal would end after "a".
  EXPECT_FALSE(settings::value_is_storable(std::string("a\0b", 3)));
  EXPECT_FALSE(settings::value_is_storable("tab\there"));
}

}  // namespace
