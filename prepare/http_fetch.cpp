// prepare/http_fetch.cpp
#include "prepare/http_fetch.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if QUILLMORE_DOWNLOAD
#include <curl/curl.h>
#endif

namespace prepare {

#if QUILLMORE_DOWNLOAD

bool http_available() { return true; }

void http_start() { curl_global_init(CURL_GLOBAL_DEFAULT); }

namespace {

// The state of one request, seen by the body callback.
struct transfer {
  CURL* curl = nullptr;
  const std::string* path = nullptr;
  std::FILE* file = nullptr;
  bool refused = false;  // the file could not be opened or written
  int error = 0;
  std::uint64_t bytes = 0;
  std::atomic<std::uint64_t>* received = nullptr;
};

// Only a 200 answer's body goes to the file, which is opened with its first
// byte; the body of an error page is read and dropped.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* state) {
  transfer& t = *static_cast<transfer*>(state);
  std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return length;
  if (t.file == nullptr) {
    errno = 0;
    t.file = std::fopen(t.path->c_str(), "wb");
    if (t.file == nullptr) {
      t.refused = true;
      t.error = errno;
      return 0;  // ends the transfer
    }
  }
  if (std::fwrite(data, 1, length, t.file) != length) {
    t.refused = true;
    t.error = errno;
    return 0;
  }
  t.bytes += length;
  *t.received += length;
  return length;
}

// The usual failures in our words, the same whatever the library's version;
// the rest in the library's.
std::string network_reason(CURLcode code, const char* error_text) {
  switch (code) {
    case CURLE_PARTIAL_FILE:
      return "the connection closed before the end of the file";
    case CURLE_GOT_NOTHING:
      return "the server closed the connection without an answer";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return "the connection broke";
    default:
      return error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
  }
}

}  // namespace

http_client::http_client() : handle_(curl_easy_init()) {}

http_client::~http_client() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

http_outcome http_client::get(const std::string& address, const std::string& path,
                              int timeout_seconds, std::atomic<std::uint64_t>& received) {
  http_outcome out;
  CURL* curl = static_cast<CURL*>(handle_);
  if (curl == nullptr) {
    out.reason = "the HTTP library could not be started";
    return out;
  }
  transfer t;
  t.curl = curl;
  t.path = &path;
  t.received = &received;
  char error_text[CURL_ERROR_SIZE] = "";
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "quillmore-prepare/" QUILLMORE_VERSION);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // threads: no SIGALRM for name look-ups
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_seconds));
  // Slower than one byte a second for the timeout: given up. A large file on
  // a slow line is not cut short, a server that stops sending is.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout_seconds));

  CURLcode code = curl_easy_perform(curl);
  bool closed_ok = true;
  if (t.file != nullptr) {
    closed_ok = std::fclose(t.file) == 0;
    if (!closed_ok && !t.refused) {
      t.refused = true;
      t.error = errno;
    }
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  const char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
    out.content_type = type;
  out.bytes = t.bytes;
  if (t.refused) {
    out.what = http_outcome::kind::local_error;
    out.reason = "cannot write " + path + ": " + std::strerror(t.error != 0 ? t.error : EIO);
    return out;
  }
  if (code != CURLE_OK) {
    out.what = http_outcome::kind::network_error;
    out.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    out.reason = network_reason(code, error_text);
    return out;
  }
  if (out.status == 200) {
    out.what = http_outcome::kind::received;
    if (t.file == nullptr) {  // an empty body: still a file
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr || std::fclose(f) != 0) {
        out.what = http_outcome::kind::local_error;
        out.reason = "cannot write " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
      }
    }
  } else if (out.status == 404) {
    out.what = http_outcome::kind::not_found;
  } else {
    out.what = http_outcome::kind::http_error;
  }
  return out;
}

#else  // a build without downloading

bool http_available() { return false; }

void http_start() {}

http_client::http_client() = default;

http_client::~http_client() = default;

http_outcome http_client::get(const std::string&, const std::string&, int,
                              std::atomic<std::uint64_t>&) {
  http_outcome out;
  out.what = http_outcome::kind::local_error;
  out.reason = "this build of quillmore-prepare cannot download";
  return out;
}

#endif

}  // namespace prepare
