// tablefeed: the currency table reader. try_to_parser reads the table
// /opt/Scenario/http_input.csv (or, when that cannot be read,
// /opt/Scenario/example_input.csv) with the platform's CSV parser and hands
// back every field as a string of its own.
#pragma once

// How many fields the caller's list holds: fields past it are dropped (one
// line says how many).
constexpr int TABLEFEED_MAX_FIELDS = 11;
// Each field's string: its text, cut at 255 characters (with a line).
constexpr int TABLEFEED_FIELD_SIZE = 256;

// Fills `fields` (TABLEFEED_MAX_FIELDS pointers, which the caller owns
// afterwards and frees with free()) with the table's fields, counting
// across the records in order; elements past the table's fields are left as
// they are. *records gets the records read plus 1, *columns the field count
// of the last record that had any. Prints each field and the end of each
// record. 0.
extern "C" int try_to_parser(char** fields, int* records, int* columns);
