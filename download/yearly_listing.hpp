// download/yearly_listing.hpp
//
// NDBC's listing of its yearly files: the HTML index of
// data/historical/stdmet/, of which every href that names <id>h<yyyy>.txt.gz
// counts (case-blind, as NDBC's names are read everywhere; a folder before
// the name is passed over, and so is anything else the page links to). The
// page is read in one pass over blocks of any size, with one small fixed
// buffer for the last part of the link being read: nothing is allocated per
// link, and a name longer than that buffer is no yearly file anyway.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace download {

// A station id packed one character a byte, upper case (ids have 4 to 7
// characters), so that a listing of tens of thousands of files is one
// vector of small records.
std::uint64_t station_key(std::string_view id) noexcept;

struct station_year {
  std::uint64_t station = 0;  // station_key
  int year = 0;
  friend bool operator==(const station_year&, const station_year&) = default;
  friend auto operator<=>(const station_year&, const station_year&) = default;
};

struct yearly_listing {
  std::vector<station_year> files;  // sorted, each once
};

// Whether the listing names the yearly file of `station` for `year`.
bool lists(const yearly_listing& listing, std::string_view station, int year);

// The reader's state between blocks.
struct listing_scan {
  enum class step { outside, after_name, after_equals, in_value };
  step at = step::outside;
  std::size_t matched = 0;  // characters of "href" seen so far
  char quote = 0;           // '"' or '\'', or 0 for a bare value
  // The link's last part, after its last '/': a name of ours fits.
  std::array<char, 32> value{};
  std::size_t length = 0;  // of `value`; past its size: too long to be a name of ours
  yearly_listing listing;
};

// Reads one more block of the page.
void scan_listing(listing_scan& scan, std::string_view block);
// The files named, sorted; the scan is spent.
yearly_listing end_scan(listing_scan& scan);

// Whether a link names a yearly file (<id>h<yyyy>.txt.gz, any case, after
// the last '/'); fills `file` when it does.
bool yearly_file_named(std::string_view link, station_year& file) noexcept;

// Reads the listing saved at `path`. False with `why` when the file cannot
// be read; a page that names no yearly file is read (and is empty).
bool read_yearly_listing(const std::string& path, yearly_listing& out, std::string& why);

}  // namespace download
