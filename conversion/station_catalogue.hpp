// conversion/station_catalogue.hpp
//
// The station catalogue in memory: four arrays in catalogue order, filled
// once from NDBC_Stations.txt and only read afterwards. Elements are indexed
// from 0 here; station i of the catalogue is element i - 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "records/free_format_reader.hpp"

namespace conversion {

using text_field = std::array<char, records::text_length>;

// One array of the table. Its storage is obtained whole when the count is
// known, but no element is written until its entry is read: a large block
// comes from the system as untouched pages, so the memory the run holds
// grows with the entries actually read, not with the count a catalogue
// claims. Elements are trivial types.
template <typename Element>
class station_array {
 public:
  // Throws std::bad_alloc when the storage is refused.
  void obtain(std::size_t count) {
    storage_.reset(static_cast<Element*>(::operator new(count * sizeof(Element))));
  }
  void release() noexcept { storage_.reset(); }
  Element& operator[](std::size_t i) { return storage_.get()[i]; }
  const Element& operator[](std::size_t i) const { return storage_.get()[i]; }

 private:
  struct give_back {
    void operator()(Element* block) const noexcept { ::operator delete(block); }
  };
  std::unique_ptr<Element, give_back> storage_;
};

struct station_table {
  std::int32_t station_count = 0;  // as read; zero or less means no station
  station_array<text_field> stnid;
  station_array<double> lat;
  station_array<double> lon;
  station_array<text_field> filename;
};

// Opens NDBC_Stations.txt on unit 10, reads the count and every entry, and
// closes it. Any failure ends the run with its report.
void load_station_catalogue(station_table& table);

void release_station_table(station_table& table);

}  // namespace conversion
