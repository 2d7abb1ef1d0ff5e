// download/yearly_listing.cpp
#include "download/yearly_listing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ndbc/ndbc_fields.hpp"

namespace download {

using ndbc::is_station_id;

namespace {

// Folds ASCII letters only. Every other byte passes through unchanged.
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_blank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// `tail` must already be lower case, since only `text` is folded.
bool ends_with_ignoring_case(std::string_view text, std::string_view tail) noexcept {
  if (text.size() < tail.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (lower(text[i]) != tail[i]) return false;
  return true;
}

// A length above the buffer's size marks a value that was too long, so it is dropped unread. In
// either case the state returns to looking for the next "href".
void end_value(listing_scan& scan) {
  station_year file;
  if (scan.length <= scan.value.size() &&
      yearly_file_named(std::string_view(scan.value.data(), scan.length), file))
    scan.listing.files.push_back(file);
  scan.at = listing_scan::step::outside;
  scan.matched = 0;
  scan.length = 0;
}

}  // namespace

// Each character, put through ndbc::upper_letter, is shifted in as one byte. This gives eight
// bytes of room for ids of up to 7 characters.
std::uint64_t station_key(std::string_view id) noexcept {
  std::uint64_t key = 0;
  for (char c : id) key = key << 8 | static_cast<unsigned char>(ndbc::upper_letter(c));
  return key;
}

// Relies on `files` being sorted and deduplicated, which end_scan ensures.
bool lists(const yearly_listing& listing, std::string_view station, int year) {
  return std::binary_search(listing.files.begin(), listing.files.end(),
                            station_year{station_key(station), year});
}

// For example, "data/historical/stdmet/41001h2024.txt.gz" is cut to "41001h2024" after the slash
// and the 7-character suffix. That yields digits "2024", 'h', and id "41001".
bool yearly_file_named(std::string_view link, station_year& file) noexcept {
  const std::size_t slash = link.rfind('/');
  if (slash != std::string_view::npos) link.remove_prefix(slash + 1);
  if (!ends_with_ignoring_case(link, ".txt.gz")) return false;
  link.remove_suffix(7);
  // Needs at least the 'h' and four digits. What remains before them must still pass
  // is_station_id.
  if (link.size() < 5) return false;
  const std::string_view digits = link.substr(link.size() - 4);
  if (!std::all_of(digits.begin(), digits.end(), is_digit)) return false;
  if (lower(link[link.size() - 5]) != 'h') return false;
  const std::string_view id = link.substr(0, link.size() - 5);
  if (!is_station_id(id)) return false;
  file.station = station_key(id);
  file.year = (digits[0] - '0') * 1000 + (digits[1] - '0') * 100 + (digits[2] - '0') * 10 +
              (digits[3] - '0');
  return true;
}

// One character at a time, so that a link may straddle two blocks.
void scan_listing(listing_scan& scan, std::string_view block) {
  using step = listing_scan::step;
  static constexpr std::string_view name = "href";
  for (char c : block) {
    switch (scan.at) {
      case step::outside:
        if (lower(c) == name[scan.matched]) {
          if (++scan.matched == name.size()) scan.at = step::after_name;
        } else {
          // On a mismatch, the current character may itself start a new "href". No prefix of
          // "href" recurs inside it, so this restart misses none.
          scan.matched = lower(c) == name[0] ? 1 : 0;
        }
        break;
      case step::after_name:
        // Blanks may stand between href and '='. Any other character cancels the match.
        if (c == '=') {
          scan.at = step::after_equals;
        } else if (!is_blank(c)) {
          scan.at = step::outside;
          scan.matched = lower(c) == name[0] ? 1 : 0;
        }
        break;
      case step::after_equals:
        if (is_blank(c)) break;
        scan.at = step::in_value;
        scan.length = 0;
        scan.quote = c == '"' || c == '\'' ? c : 0;
        if (scan.quote == 0) {
          // A bare value that begins with '>' is empty. It is ended at once, and since it is empty
          // it names no file.
          if (c == '>') {
            end_value(scan);
          } else {
            scan.value[0] = c;
            scan.length = 1;
          }
        }
        break;
      case step::in_value:
        // A quoted value ends only at its own quote mark. A bare value ends at a blank or '>'.
        if (scan.quote != 0 ? c == scan.quote : is_blank(c) || c == '>') {
          end_value(scan);
        } else if (c == '/') {
          // Everything up to the last '/' is thrown away. This also clears a too-long mark set by
          // a long folder name.
          scan.length = 0;  // a folder: the name comes after it
        } else if (scan.length < scan.value.size()) {
          scan.value[scan.length++] = c;
        } else {
          // This value stays above the size until the next '/' or the end of the value, so a long
          // name is never cut down into a false match.
          scan.length = scan.value.size() + 1;  // too long: read to its end, then dropped
        }
        break;
    }
  }
}

// Sorts and removes duplicates so that lists can binary-search. The scan is then reset to a fresh
// state.
yearly_listing end_scan(listing_scan& scan) {
  std::vector<station_year>& files = scan.listing.files;
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  yearly_listing done = std::move(scan.listing);
  scan = listing_scan{};
  return done;
}

bool read_yearly_listing(const std::string& path, yearly_listing& out, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  // The scan's state carries across the 64 KiB blocks, so a link split between two reads is still
  // found.
  listing_scan scan;
  std::vector<char> block(1 << 16);
  for (;;) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), f);
    if (n == 0) break;
    scan_listing(scan, std::string_view(block.data(), n));
  }
  // fread returns 0 both at the end of the file and on an error, so ferror tells the two apart. A
  // file that reads cleanly but is empty gives an empty listing and true.
  const bool failed = std::ferror(f) != 0;
  if (failed) why = std::strerror(errno);
  std::fclose(f);
  if (failed) return false;
  out = end_scan(scan);
  return true;
}

}  // namespace download
