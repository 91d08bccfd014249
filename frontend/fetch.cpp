/*
 * Downloads one document with libcurl into memory and, on request, saves it to a file. to_file is
 * a layer over to_buffer, so the address check, the limits and the stop test hold for both. During
 * the blocking transfer libcurl calls back into collect and progress, which share one Transfer on
 * to_buffer's stack, and either of them can end the transfer.
 */
#include "fetch.h"

#include "atomicfile.h"
#include "boxroot.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace fetch {
namespace {

struct Transfer {
  std::string* body;
  bool too_big = false;
  const StopTest* stop;
};

// Returning a count other than the one offered makes libcurl fail the transfer; too_big lets
// to_buffer tell this case from other write errors. A body of exactly kMaxBytes still passes.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->body->size() + n > kMaxBytes) {
    t->too_big = true;
    return 0;  // ends the transfer
  }
  t->body->append(data, n);
  return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // An empty StopTest is checked for first, because calling an empty std::function throws.
  return *t->stop && (*t->stop)() ? 1 : 0;
}

void global_init() {
  // Fetches may start on several threads, so call_once keeps libcurl's global set-up to a single
  // run.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool is_web_address(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

bool to_buffer(const std::string& url, std::string* body, std::string* error, const StopTest& stop) {
  body->clear();
  if (!is_web_address(url)) {
    *error = "only http:// and https:// addresses are fetched";
    return false;
  }
  global_init();
  CURL* c = curl_easy_init();
  if (c == nullptr) {
    *error = "the transfer cannot be set up";
    return false;
  }
  char text[CURL_ERROR_SIZE] = "";
  Transfer t{body, false, &stop};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kTotalSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Ends the transfer early when the server announces a larger size; an unannounced size is caught
  // by collect.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, text);
  CURLcode r = curl_easy_perform(c);
  curl_easy_cleanup(c);
  if (r == CURLE_OK) return true;
  if (t.too_big || r == CURLE_FILESIZE_EXCEEDED) *error = "the document is larger than 4 MiB";
  else if (r == CURLE_ABORTED_BY_CALLBACK) *error = "the transfer was stopped";
  else *error = text[0] != '\0' ? text : curl_easy_strerror(r);
  // Part of the document may have arrived before the failure, so it is dropped.
  body->clear();
  return false;
}

bool to_file(const std::string& url, const std::string& box_path, std::string* error, const StopTest& stop) {
  std::string body;
  if (!to_buffer(url, &body, error, stop)) return false;
  if (atomicfile::write(box::path(box_path), body) != 0) {
    *error = std::string("cannot write ") + box_path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace fetch
