// report/page.cpp
#include "report/page.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "report/assets.hpp"

namespace report {

namespace {

// Everything comes from inside the page: inline style and scripts, and
// images only as data: addresses.
constexpr std::string_view content_policy =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:";

// Matches "</" followed by tag, ignoring case in the text, so tag must be lowercase: "</SCRIPT"
// matches "script". The loop bound keeps the comparison inside the text.
bool contains_closing_tag(std::string_view text, std::string_view tag) {
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  for (std::size_t i = 0; i + 2 + tag.size() <= text.size(); ++i) {
    if (text[i] != '<' || text[i + 1] != '/') continue;
    if (std::equal(tag.begin(), tag.end(), text.begin() + static_cast<std::ptrdiff_t>(i + 2),
                   [&](char a, char b) { return a == lower(b); }))
      return true;
  }
  return false;
}

}  // namespace

// Escapes the title and data ids, which go into element text and a quoted attribute.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

page_writer::page_writer(std::string& out, const page& p, std::size_t data_size)
    : out_(out), script_(p.script) {
  // Scripts are checked first, so that a refused page writes nothing.
  for (std::string_view script : {assets::uplot_js(), assets::report_js(), script_})
    if (contains_closing_tag(script, "script") || script.find("<!--") != std::string_view::npos)
      throw std::invalid_argument("report::make_page: a script holds </script or <!--");
  for (std::string_view css :
       {assets::uplot_css(), assets::report_css(), std::string_view(p.style)})
    if (contains_closing_tag(css, "style"))
      throw std::invalid_argument("report::make_page: a style holds </style");

  // An estimate of the whole page, with 4096 for the fixed template text and 64 per block for its
  // wrapper tags.
  std::size_t size = assets::uplot_js().size() + assets::uplot_css().size() +
                     assets::report_js().size() + assets::report_css().size() +
                     assets::uplot_license().size() + p.style.size() + p.body.size() +
                     p.script.size() + data_size + 4096;
  for (const data_block& d : p.data) size += d.json.size() + d.id.size() + 64;
  // Reserves on top of what out_ already holds, because the page is appended after any existing
  // content.
  out_.reserve(out_.size() + size);

  out_ += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out_ += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  out_ += content_policy;
  out_ += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out_ += "<title>" + html_escape(p.title) + "</title>\n<style>\n";
  for (std::string_view css :
       {assets::uplot_css(), assets::report_css(), std::string_view(p.style)}) {
    out_ += css;
    out_ += '\n';
  }
  out_ += "</style>\n</head>\n<body>\n";
  out_ += p.body;
  out_ += '\n';
  for (const data_block& d : p.data) {
    // Blocks given in p.data pass through the same begin_data and end_data as streamed ones, so
    // they get the same '<' rewriting.
    begin_data(d.id);
    out_ += d.json;
    end_data();
  }
}

void page_writer::begin_data(std::string_view id) {
  out_ += "<script type=\"application/json\" id=\"" + html_escape(id) + "\">";
  // Marks where this block's JSON begins, so end_data scans only the JSON and not the opening tag.
  data_start_ = out_.size();
}

void page_writer::end_data() {
  // JSON has '<' only inside strings, where \u003c means the same: so no
  // block can end early, whoever wrote it. json_writer writes none.
  for (std::size_t at = out_.find('<', data_start_); at != std::string::npos;
       at = out_.find('<', at)) {
    out_.replace(at, 1, "\\u003c");
  }
  out_ += "</script>\n";
}

void page_writer::finish() {
  out_ += "<!-- uPlot 1.6.32 (https://github.com/leeoniya/uPlot), under this licence:\n";
  // The licence says neither "--" nor "<": it cannot end the comment.
  out_ += assets::uplot_license();
  out_ += "\n-->\n";
  // The scripts come after the body and every data block, in this order, so the caller's script
  // runs after both helpers with its data already parsed.
  for (std::string_view script : {assets::uplot_js(), assets::report_js(), script_}) {
    out_ += "<script>\n";
    out_ += script;
    out_ += "\n</script>\n";
  }
  out_ += "</body>\n</html>\n";
}

std::string make_page(const page& p) {
  std::string out;
  // No size hint is given, since p.data is already measured in the constructor.
  page_writer writer(out, p);
  writer.finish();
  return out;
}

}  // namespace report
