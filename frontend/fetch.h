// The front end's one way to fetch a document from the web (message texts,
// RSS feeds, the web-report counter, the weather feed, the currency table),
// on libcurl: http:// and https:// only, redirects followed only to those,
// 10 s to connect and 30 s for the whole transfer, at most 4 MiB, a status
// of 400 or more a failure. A caller may also end a transfer early (a
// zone told to stop).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace fetch {

constexpr long kConnectSeconds = 10;
constexpr long kTotalSeconds = 30;
constexpr size_t kMaxBytes = 4u << 20;

// True for an address this module fetches: "http://" or "https://" first.
bool is_web_address(const std::string& url);

// Polled during a transfer; true ends it (as a failure).
using StopTest = std::function<bool()>;

// The document at `url` into *body. False with the transfer's error text in
// *error when it cannot be had whole.
bool to_buffer(const std::string& url, std::string* body, std::string* error, const StopTest& stop = {});

// The document at `url` into a file (a box path), written through a
// temporary file and a rename: a failed fetch keeps the file there was.
bool to_file(const std::string& url, const std::string& box_path, std::string* error, const StopTest& stop = {});

}  // namespace fetch
