// download/http_fetch.hpp
//
// One HTTP GET of an address into a file: the only place that knows the HTTP
// library (libcurl). A build made without downloading (QUILLMORE_DOWNLOAD
// off) has the same interface, and every request fails at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace download {

// False in a build made without downloading.
bool http_available();

// Once per process, before the first client is made and while no other
// thread runs.
void http_start();

struct http_outcome {
  enum class kind {
    received,       // status 200: the body is in the file
    not_found,      // status 404 (nothing written)
    http_error,     // another status (nothing written); `status` says which
    network_error,  // no complete answer: `reason` says why
    local_error,    // the file could not be written: `reason` says why
    too_large,      // the body passed the size limit and was cut off
  };
  kind what = kind::network_error;
  long status = 0;
  bool timed_out = false;    // network_error: too slow or nothing came for the timeout
  bool permanent = false;    // network_error that asking again cannot mend
  std::string reason;        // network_error, local_error
  std::string content_type;  // as the server gave it, may be empty
  std::uint64_t bytes = 0;   // body bytes received (and written, for a 200 answer)
};

// A client keeps its connection from one request to the next; each thread
// uses its own.
class http_client {
 public:
  http_client();
  ~http_client();
  http_client(const http_client&) = delete;
  http_client& operator=(const http_client&) = delete;

  // Gets `address` into the file `path`, which must not exist (created new,
  // never through a link; written only for status 200). A request fails when
  // connecting takes `timeout_seconds`, or when the data average less than
  // 1024 / timeout_seconds bytes a second (at least 1) over that time; a body
  // longer than `max_bytes` is cut off. Every body byte received is added to
  // `received`.
  http_outcome get(const std::string& address, const std::string& path, int timeout_seconds,
                   std::uint64_t max_bytes, std::atomic<std::uint64_t>& received);

 private:
  void* handle_ = nullptr;
};

}  // namespace download
