// report/page.hpp
//
// One self-contained HTML page: the caller's body and data, our style and
// script helpers (report.css, report.js) and the charting library (uPlot,
// third_party/uplot/), all inline, so that the page opens from disk with the
// network off. A Content-Security-Policy in the page forbids every load from
// outside it, so a mistake shows as a console error instead of a request.
//
// A page is data and a fixed template: the caller's script is the same text
// for every page it makes (a file of the program, embedded like ours) and
// finds its data in the JSON blocks by id; nothing of the data is ever
// written into JavaScript.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace report {

// A JSON text (report::json_writer's), put into
// <script type="application/json" id="...">.
struct data_block {
  std::string id;
  std::string json;
};

struct page {
  std::string title;
  std::string style;  // the caller's CSS, after ours
  std::string body;   // the caller's HTML, already escaped
  std::vector<data_block> data;
  std::string script;  // the caller's fixed script, run after report.js
};

// The whole page. Throws std::invalid_argument when the style or a script
// would end its element early ("</style", "</script", "<!--").
std::string make_page(const page& p);

// The same page written in place, for data too large to build apart and
// copy: the constructor writes the head, the body and p.data (and throws as
// make_page does); then any number of blocks, each a JSON text written into
// `out` (with json_writer) between begin_data and end_data; then finish()
// writes the scripts and the end. `data_size` is a guess of those blocks'
// size, to reserve room once; `p` is read until finish().
class page_writer {
 public:
  page_writer(std::string& out, const page& p, std::size_t data_size = 0);
  void begin_data(std::string_view id);
  void end_data();
  void finish();

 private:
  std::string& out_;
  std::string_view script_;
  std::size_t data_start_ = 0;
};

// `text` with & < > " ' replaced by their character references.
std::string html_escape(std::string_view text);

}  // namespace report
