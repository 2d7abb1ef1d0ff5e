// tests/report/page_test.cpp
#include "report/page.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "report/assets.hpp"
#include "report/json_writer.hpp"

namespace {

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  // Restarting one past each match's start also counts overlapping matches.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(html_escape, replaces_the_five_special_characters) {
  // The apostrophe becomes the numeric reference &#39;; digits and UTF-8 bytes pass unchanged.
  EXPECT_EQ(report::html_escape("a<b>&\"c\"'d'"), "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;");
  EXPECT_EQ(report::html_escape("44005 caf\xC3\xA9"), "44005 caf\xC3\xA9");
}

// Each data entry becomes a JSON script block whose id is the entry's name and whose content is
// the entry's text as given.
TEST(page, carries_everything_inline_and_in_order) {
  report::page p;
  p.title = "A & B";
  p.style = ".mine { color: red; }";
  p.body = "<p id=\"body\">hello</p>";
  p.data = {{"run", R"({"a":1})"}, {"station-0", R"(["x"])"}};
  p.script = "console.log(report.data('run').a);";
  const std::string page = report::make_page(p);

  // rfind from position 0 can only match at the start, so this checks that the page begins with
  // exactly these lines.
  EXPECT_EQ(page.rfind("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">", 0),
            0u);
  EXPECT_NE(page.find("<title>A &amp; B</title>"), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
  EXPECT_NE(page.find("<script type=\"application/json\" id=\"run\">{\"a\":1}</script>"),
            std::string::npos);
  EXPECT_NE(page.find("<script type=\"application/json\" id=\"station-0\">[\"x\"]</script>"),
            std::string::npos);
  // Each embedded file once, in this order: uPlot's style, ours, the
  // caller's; the body; the data; uPlot, our helpers, the caller's script.
  const std::size_t places[] = {page.find(report::assets::uplot_css()),
                                page.find(report::assets::report_css()),
                                page.find(p.style),
                                page.find(p.body),
                                page.find("id=\"run\""),
                                page.find(report::assets::uplot_license()),
                                page.find(report::assets::uplot_js()),
                                page.find(report::assets::report_js()),
                                page.find(p.script)};
  for (std::size_t i = 0; i < std::size(places); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(places[i], std::string::npos);
    if (i > 0) {
      EXPECT_LT(places[i - 1], places[i]);
    }
  }
  // Equal counts of opening and closing script tags show that no embedded text opens or closes a
  // block of its own.
  EXPECT_EQ(count_of(page, "<script"), 5u);
  EXPECT_EQ(count_of(page, "</script>"), 5u);
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
}

TEST(page, embeds_uplot_1_6_32) {
  EXPECT_EQ(
      report::assets::uplot_js().rfind("/*! https://github.com/leeoniya/uPlot (v1.6.32) */", 0),
      0u);
  // Exact sizes of the embedded copies catch any change to them.
  EXPECT_EQ(report::assets::uplot_js().size(), 51081u);
  EXPECT_EQ(report::assets::uplot_css().size(), 1857u);
  EXPECT_EQ(report::assets::uplot_license().rfind("The MIT License (MIT)", 0), 0u);
}

TEST(page, data_cannot_end_its_block) {
  report::page p;
  p.data = {{"d\"x", R"(["</script><script>alert(1)</script>","<!--"])"}};
  const std::string page = report::make_page(p);
  EXPECT_NE(page.find("id=\"d&quot;x\">[\"\\u003c/script>\\u003cscript>alert(1)\\u003c/script>\","
                      "\"\\u003c!--\"]</script>"),
            std::string::npos);
  // The injected closing tag must not appear anywhere in the page.
  EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
}

TEST(page_writer, writes_blocks_in_place_as_make_page_writes_them) {
  report::page p;
  p.title = "t";
  p.body = "<main></main>";
  p.script = "run();";
  p.data = {{"run", R"({"n":1})"}};
  std::string streamed = "kept:";
  // The page is appended after "kept:" without replacing it.
  report::page_writer writer(streamed, p, 100);
  writer.begin_data("station-0");
  report::json_writer w(streamed);
  w.begin_array();
  w.string("</script>");
  w.end_array();
  streamed += R"(,"raw <!--")";  // a caller's own text is made safe too
  writer.end_data();
  writer.finish();

  report::page whole = p;
  whole.data.push_back({"station-0", R"(["</script>"],"raw <!--")"});
  // Streaming must produce exactly the page that make_page gives when the streamed block follows
  // p's own data blocks.
  EXPECT_EQ(streamed, "kept:" + report::make_page(whole));
  EXPECT_NE(streamed.find(R"(id="station-0">["\u003c/script>"],"raw \u003c!--"</script>)"),
            std::string::npos);
}

TEST(page, refuses_a_style_or_script_that_would_end_early) {
  report::page p;
  // The closing tag is matched without regard to case.
  p.script = "let s = '</SCRIPT>';";
  EXPECT_THROW(report::make_page(p), std::invalid_argument);
  p.script = "let s = '<!--';";
  EXPECT_THROW(report::make_page(p), std::invalid_argument);
  // "<\/script>" contains no "</", so it passes.
  p.script = "let s = '<\\/script>';";
  EXPECT_NO_THROW(report::make_page(p));
  // p.script still holds the accepted text, so this throw comes from the style alone.
  p.style = "/* </style> */";
  EXPECT_THROW(report::make_page(p), std::invalid_argument);
}

}  // namespace
