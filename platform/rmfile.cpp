// The SDK's file layer on stdio, its HTTP client on libcurl, and the libjpeg
// source on SDK files.
#include "rmfile.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// jpeglib.h needs stdio's FILE and size_t first.
#include <jpeglib.h>
#include <jerror.h>

struct RMFile {
  FILE* f = nullptr;  // a file opened by name
  void* cookie = nullptr;
  const RMFileOps* ops = nullptr;
};

struct RMHttpFetch {
  std::string body;
  size_t pos = 0;
};

namespace {

std::atomic<RMuint32> g_connect_ms{10000};
std::atomic<RMuint32> g_total_ms{60000};
std::atomic<size_t> g_max_bytes{64u << 20};

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t bytes = size * n;
  if (body->size() + bytes > g_max_bytes.load()) return 0;  // too big: the transfer fails
  body->append(data, bytes);
  return bytes;
}

bool is_http_url(const char* url) {
  return RMNCompareAsciiCaseInsensitively(url, "http://", 7) || RMNCompareAsciiCaseInsensitively(url, "https://", 8);
}

RMstatus http_read(void* cookie, void* buffer, RMuint32 count, RMuint32* read) {
  auto* h = static_cast<RMHttpFetch*>(cookie);
  if (read != nullptr) *read = 0;
  if (h == nullptr || buffer == nullptr || read == nullptr) return RM_INVALIDPARAMETER;
  size_t left = h->body.size() - h->pos;
  if (left == 0) return count == 0 ? RM_OK : RM_ERRORENDOFFILE;
  size_t n = count < left ? count : left;
  std::memcpy(buffer, h->body.data() + h->pos, n);
  h->pos += n;
  *read = RMuint32(n);
  return RM_OK;
}

RMstatus http_seek(void* cookie, RMint64 position, RMfileSeekPos from) {
  auto* h = static_cast<RMHttpFetch*>(cookie);
  if (h == nullptr) return RM_INVALIDPARAMETER;
  RMint64 base = from == RM_FILE_SEEK_START ? 0 : from == RM_FILE_SEEK_CURRENT ? RMint64(h->pos) : RMint64(h->body.size());
  RMint64 to = base + position;
  if (to < 0 || to > RMint64(h->body.size())) return RM_ERROR;
  h->pos = size_t(to);
  return RM_OK;
}

RMstatus http_close(void* cookie) {
  fetchClose(static_cast<RMHttpFetch*>(cookie));
  return RM_OK;
}

// ---- libjpeg source ----

struct JpegSource {
  jpeg_source_mgr pub;
  RMfile file;
  JOCTET buffer[65536];
};

void js_init(j_decompress_ptr) {}

boolean js_fill(j_decompress_ptr cinfo) {
  // A short file still ends the picture cleanly (the decoder fills the rest).
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  RMuint32 got = 0;
  RMstatus st = RMReadFile(src->file, src->buffer, sizeof src->buffer, &got);
  if (st != RM_OK || got == 0) {
    // The end of the data: an end-of-image marker lets the decoder finish
    // what it has, and the warning tells the caller that the picture was cut.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = got;
  return TRUE;
}

void js_skip(j_decompress_ptr cinfo, long n) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (n <= 0) return;
  while (n > long(src->pub.bytes_in_buffer)) {
    n -= long(src->pub.bytes_in_buffer);
    js_fill(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= size_t(n);
}

void js_term(j_decompress_ptr) {}

}  // namespace

const RMFileOps httpFileOps = {http_read, http_seek, http_close};

RMfile RMOpenFile(const RMnonAscii* path, RMfileOpenMode mode) {
  if (path == nullptr || *path == '\0') return nullptr;
  FILE* f = std::fopen(path, mode == RM_FILE_OPEN_WRITE ? "wb" : "rb");
  if (f == nullptr) return nullptr;
  auto* file = new RMFile;
  file->f = f;
  return file;
}

RMstatus RMReadFile(RMfile file, void* buffer, RMuint32 count, RMuint32* read) {
  if (read != nullptr) *read = 0;
  if (file == nullptr || read == nullptr || (buffer == nullptr && count != 0)) return RM_INVALIDPARAMETER;
  if (file->ops != nullptr) {
    if (file->ops->read == nullptr) return RM_NOTIMPLEMENTED;
    return file->ops->read(file->cookie, buffer, count, read);
  }
  if (count == 0) return RM_OK;
  size_t n = std::fread(buffer, 1, count, file->f);
  *read = RMuint32(n);
  if (n > 0) return RM_OK;
  return std::ferror(file->f) != 0 ? RM_ERROR : RM_ERRORENDOFFILE;
}

RMstatus RMWriteFile(RMfile file, const void* buffer, RMuint32 count, RMuint32* written) {
  if (written != nullptr) *written = 0;
  if (file == nullptr || file->f == nullptr || (buffer == nullptr && count != 0)) return RM_INVALIDPARAMETER;
  size_t n = std::fwrite(buffer, 1, count, file->f);
  if (written != nullptr) *written = RMuint32(n);
  return n == count ? RM_OK : RM_ERROR;
}

RMstatus RMSeekFile(RMfile file, RMint64 position, RMfileSeekPos from) {
  if (file == nullptr) return RM_INVALIDPARAMETER;
  if (file->ops != nullptr) return file->ops->seek != nullptr ? file->ops->seek(file->cookie, position, from) : RM_NOTIMPLEMENTED;
  int whence = from == RM_FILE_SEEK_START ? SEEK_SET : from == RM_FILE_SEEK_CURRENT ? SEEK_CUR : SEEK_END;
  return fseeko(file->f, off_t(position), whence) == 0 ? RM_OK : RM_ERROR;
}

RMstatus RMCloseFile(RMfile file) {
  if (file == nullptr) return RM_INVALIDPARAMETER;
  RMstatus st = RM_OK;
  if (file->ops != nullptr) {
    if (file->ops->close != nullptr) st = file->ops->close(file->cookie);
  } else if (std::fclose(file->f) != 0) {
    st = RM_ERROR;
  }
  delete file;
  return st;
}

RMfile RMOpenFileCookie(void* cookie, RMfileOpenMode, const RMFileOps* ops) {
  if (cookie == nullptr || ops == nullptr) return nullptr;
  auto* file = new RMFile;
  file->cookie = cookie;
  file->ops = ops;
  return file;
}

RMHttpFetch* fetchOpen(const char* url, RMuint32) {
  if (url == nullptr || !is_http_url(url)) return nullptr;
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* c = curl_easy_init();
  if (c == nullptr) return nullptr;
  auto* h = new RMHttpFetch;
  curl_easy_setopt(c, CURLOPT_URL, url);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(g_connect_ms.load()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(g_total_ms.load()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &h->body);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) {
    delete h;
    return nullptr;
  }
  return h;
}

void fetchClose(RMHttpFetch* handle) { delete handle; }

void fetchSetTimeouts(RMuint32 connect_ms, RMuint32 total_ms) {
  if (connect_ms != 0) g_connect_ms = connect_ms;
  if (total_ms != 0) g_total_ms = total_ms;
}

void fetchSetMaxBytes(size_t bytes) { g_max_bytes = bytes; }

RMbool RMCompareAsciiCaseInsensitively(const char* a, const char* b) {
  return RMNCompareAsciiCaseInsensitively(a, b, UINT32_MAX);
}

RMbool RMNCompareAsciiCaseInsensitively(const char* a, const char* b, RMuint32 n) {
  if (a == nullptr || b == nullptr) return a == b;
  for (RMuint32 i = 0; i < n; ++i, ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return RM_FALSE;
    if (*a == '\0') return RM_TRUE;
  }
  return RM_TRUE;
}

void jpeg_stdio_src_rm_file(jpeg_decompress_struct* cinfo, RMfile file) {
  if (cinfo == nullptr) return;
  if (cinfo->src == nullptr) {
    cinfo->src = static_cast<jpeg_source_mgr*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
  }
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  src->pub.init_source = js_init;
  src->pub.fill_input_buffer = js_fill;
  src->pub.skip_input_data = js_skip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = js_term;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->file = file;
}
