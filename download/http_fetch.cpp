// download/http_fetch.cpp
#include "download/http_fetch.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/platform.hpp"
#include "runtime/stop_requests.hpp"
#include "runtime/system_services.hpp"

#if QUILLMORE_DOWNLOAD
#include <curl/curl.h>
#endif

namespace download {

#if QUILLMORE_DOWNLOAD

bool http_available() { return true; }

void http_start() { curl_global_init(CURL_GLOBAL_DEFAULT); }

namespace {

// The state of one request, seen by the body callback.
struct transfer {
  CURL* curl = nullptr;
  const std::string* path = nullptr;
  int fd = -1;
  bool refused = false;  // the file could not be opened or written
  bool too_large = false;
  int error = 0;
  std::uint64_t bytes = 0;
  std::uint64_t max_bytes = 0;
  std::atomic<std::uint64_t>* received = nullptr;
};

int create_body_file(transfer& t) { return runtime::platform::create_new_file(*t.path, t.fd); }

// Only a 200 answer's body goes to the file, which is opened with its first
// byte; the body of an error page is read and dropped.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* state) {
  transfer& t = *static_cast<transfer*>(state);
  std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  t.bytes += length;
  *t.received += length;
  if (t.bytes > t.max_bytes) {
    t.too_large = true;
    return 0;  // ends the transfer
  }
  if (status != 200) return length;
  if (t.fd < 0) {
    if (int error = create_body_file(t); error != 0) {
      t.refused = true;
      t.error = error;
      return 0;
    }
  }
  const std::string_view pieces[1] = {{data, length}};
  if (const runtime::platform::io_result r = runtime::platform::write_all(t.fd, pieces);
      r.error != 0) {
    t.refused = true;
    t.error = r.error;
    return 0;
  }
  return length;
}

// A transfer in progress ends at once when the run is asked to stop.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return runtime::stop_requested() != 0 ? 1 : 0;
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
                              int timeout_seconds, std::uint64_t max_bytes,
                              std::atomic<std::uint64_t>& received) {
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
  t.max_bytes = max_bytes;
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
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_seconds));
  // Slower than 1024 / timeout bytes a second (at least 1) over the timeout:
  // given up. A large file on a slow line is not cut short; a server that
  // stops sending, or drips, is.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, 1024L / timeout_seconds));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout_seconds));

  CURLcode code = curl_easy_perform(curl);
  if (t.fd >= 0) runtime::platform::close_fd(t.fd);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  const char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
    out.content_type = type;
  out.bytes = t.bytes;
  if (t.too_large) {
    out.what = http_outcome::kind::too_large;
    return out;
  }
  if (t.refused) {
    out.what = http_outcome::kind::local_error;
    out.reason = "cannot write " + path + ": " +
                 std::string(runtime::platform::describe_error(t.error != 0 ? t.error : EIO));
    return out;
  }
  if (code != CURLE_OK) {
    out.what = http_outcome::kind::network_error;
    out.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    out.reason = network_reason(code, error_text);
    // A redirect to a scheme other than http and https.
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      out.permanent = true;
      out.reason = "the server sent it to an address that is neither http nor https";
    }
    return out;
  }
  if (out.status == 200) {
    out.what = http_outcome::kind::received;
    if (t.fd < 0) {  // an empty body: still a file
      if (int error = create_body_file(t); error != 0) {
        out.what = http_outcome::kind::local_error;
        out.reason =
            "cannot write " + path + ": " + std::string(runtime::platform::describe_error(error));
      } else {
        runtime::platform::close_fd(t.fd);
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

http_outcome http_client::get(const std::string&, const std::string&, int, std::uint64_t,
                              std::atomic<std::uint64_t>&) {
  http_outcome out;
  out.what = http_outcome::kind::local_error;
  out.reason = "this build of quillmore-prepare cannot download";
  return out;
}

#endif

}  // namespace download
