// runtime/input_cursor.hpp
//
// What a reader sees of an input connection: the bytes read from the file
// and not yet taken, in one buffer, and the connection's end state. A reader
// takes bytes by moving `next` towards `end`, may give back the byte it took
// last by moving `next` back one, and asks for a refill once it has taken
// every byte. It may look at up to input_buffer_padding bytes past `end`
// (bytes left from earlier fills, or zeros) but never takes them. Nothing
// else of the connection is a reader's business.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

struct connection;

// For output, NO_ENDFILE means the file may still hold old content beyond what
// this run has written; the first completed write statement cuts it off.
// For input, AT_ENDFILE means the end of the file has been met once (and given
// to the reader as a line feed), AFTER_ENDFILE that a read has reported it.
enum endfile_state { NO_ENDFILE, AT_ENDFILE, AFTER_ENDFILE };

constexpr std::size_t input_buffer_size = 64 * 1024;
constexpr std::size_t input_buffer_padding = 64;

struct input_cursor {
  const char* next = nullptr;   // the first byte not yet taken
  const char* end = nullptr;    // past the last byte of the current fill
  bool exhausted = false;       // the system has reported the end; it is not asked again
  std::uint64_t fills = 0;      // how many times the buffer has been filled
  connection* owner = nullptr;  // followed by the run-time only
};

// Bytes buffered and not yet taken.
inline std::size_t buffered(const input_cursor& in) {
  return static_cast<std::size_t>(in.end - in.next);
}

// Fills the buffer again and takes its first byte, or returns -1 when the
// file has no more. A read that the system refuses is reported with the
// statement number of the transfer in progress.
int refill_input(input_cursor& in);

// Takes the next byte, or returns -1 at the end of the file.
inline int next_byte(input_cursor& in) {
  if (in.next < in.end) return static_cast<unsigned char>(*in.next++);
  return refill_input(in);
}

// Gives back the byte taken last. Only a byte of the current fill can be
// given back: a refill keeps none of the bytes before it.
inline void step_back(input_cursor& in) { --in.next; }

endfile_state end_state(const input_cursor& in);
void set_end_state(input_cursor& in, endfile_state state);

}  // namespace runtime
