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

void add_style(std::string& out, std::string_view css) {
  if (contains_closing_tag(css, "style"))
    throw std::invalid_argument("report::make_page: a style holds </style");
  out += css;
  out += '\n';
}

void add_script(std::string& out, std::string_view script) {
  if (contains_closing_tag(script, "script") || script.find("<!--") != std::string_view::npos)
    throw std::invalid_argument("report::make_page: a script holds </script or <!--");
  out += "<script>\n";
  out += script;
  out += "\n</script>\n";
}

}  // namespace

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

std::string make_page(const page& p) {
  std::size_t size = assets::uplot_js().size() + assets::uplot_css().size() +
                     assets::report_js().size() + assets::report_css().size() +
                     assets::uplot_license().size() + p.style.size() + p.body.size() +
                     p.script.size() + 4096;
  for (const data_block& d : p.data) size += d.json.size() + d.id.size() + 64;
  std::string out;
  out.reserve(size);

  out += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  out += content_policy;
  out += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + html_escape(p.title) + "</title>\n<style>\n";
  add_style(out, assets::uplot_css());
  add_style(out, assets::report_css());
  add_style(out, p.style);
  out += "</style>\n</head>\n<body>\n";
  out += p.body;
  out += '\n';
  for (const data_block& d : p.data) {
    out += "<script type=\"application/json\" id=\"" + html_escape(d.id) + "\">";
    // JSON has '<' only inside strings, where \u003c means the same: so no
    // block can end early, whoever wrote it.
    std::string_view json = d.json;
    for (std::size_t at = json.find('<'); at != std::string_view::npos; at = json.find('<')) {
      out.append(json.substr(0, at));
      out += "\\u003c";
      json.remove_prefix(at + 1);
    }
    out.append(json);
    out += "</script>\n";
  }
  out += "<!-- uPlot 1.6.32 (https://github.com/leeoniya/uPlot), under this licence:\n";
  // The licence says neither "--" nor "<": it cannot end the comment.
  out += assets::uplot_license();
  out += "\n-->\n";
  add_script(out, assets::uplot_js());
  add_script(out, assets::report_js());
  add_script(out, p.script);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace report
