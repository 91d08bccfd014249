// The SDK's file layer: files opened by name, files made from a handle and
// a table of operations (the HTTP client's fetched documents among them),
// the HTTP client itself, case-blind text compares, and a libjpeg data
// source that reads an SDK file.
//
// Paths are used as given: callers map box paths into the root first.
//
// HTTP: fetchOpen takes http:// and https:// addresses, follows at most 5
// redirects and only to http or https, and gives up after the connect
// time-out (10 s) or the total time-out (60 s); a document is at most
// 64 MiB. A status of 400 or more is a failure.
#pragma once

#include "mrua.h"

#include <cstddef>

struct RMFile;
typedef RMFile* RMfile;

enum RMfileOpenMode : RMuint32 {
  RM_FILE_OPEN_READ = 0,
  RM_FILE_OPEN_WRITE = 1,  // created or truncated
};

enum RMfileSeekPos : RMuint32 {
  RM_FILE_SEEK_START = 0,
  RM_FILE_SEEK_CURRENT = 1,
  RM_FILE_SEEK_END = 2,
};

// Null when the file cannot be opened.
RMfile RMOpenFile(const RMnonAscii* path, RMfileOpenMode mode);
// Reads up to `count` bytes: RM_OK with *read set (at least 1), or
// RM_ERRORENDOFFILE with *read 0 at the end, or RM_ERROR.
RMstatus RMReadFile(RMfile file, void* buffer, RMuint32 count, RMuint32* read);
RMstatus RMWriteFile(RMfile file, const void* buffer, RMuint32 count, RMuint32* written);
RMstatus RMSeekFile(RMfile file, RMint64 position, RMfileSeekPos from);
// Closes the file (and, for a file made from a handle, the handle).
RMstatus RMCloseFile(RMfile file);

// A file made from a handle of one's own.
struct RMFileOps {
  RMstatus (*read)(void* cookie, void* buffer, RMuint32 count, RMuint32* read);
  RMstatus (*seek)(void* cookie, RMint64 position, RMfileSeekPos from);
  RMstatus (*close)(void* cookie);
};
// Null for a null cookie or table.
RMfile RMOpenFileCookie(void* cookie, RMfileOpenMode mode, const RMFileOps* ops);

// A fetched HTTP document.
struct RMHttpFetch;
// Fetches `url`; null when it cannot be fetched (no message is printed).
RMHttpFetch* fetchOpen(const char* url, RMuint32 flags);
void fetchClose(RMHttpFetch* handle);
// The operations of a fetched document as a file (reads from the start,
// seeks, closes with fetchClose).
extern const RMFileOps httpFileOps;

// Time-outs of the HTTP client in milliseconds (0 keeps a value).
void fetchSetTimeouts(RMuint32 connect_ms, RMuint32 total_ms);
// The largest document the HTTP client takes.
void fetchSetMaxBytes(size_t bytes);

// Non-zero when the texts are equal apart from the case of ASCII letters
// (the first `n` characters at most for the N form).
RMbool RMCompareAsciiCaseInsensitively(const char* a, const char* b);
RMbool RMNCompareAsciiCaseInsensitively(const char* a, const char* b, RMuint32 n);

// libjpeg: makes `file` the decompressor's data source (the caller keeps
// the file open until the decompressor is done with it).
struct jpeg_decompress_struct;
void jpeg_stdio_src_rm_file(jpeg_decompress_struct* cinfo, RMfile file);
