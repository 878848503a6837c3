// The SVG charts: round ticks, one bar or point per value, every value in a
// <title>, escaping. Well-formedness is checked by an XML parser in
// page_samples_check.py.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "charts.h"

namespace KbLinkServe {
namespace {

// Counts occurrences that do not overlap: the search resumes after the whole match, so "aa" in
// "aaa" counts once. The part must not be empty, since an empty one is found again at the same
// place and the loop would not end.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Returns the tick texts in document order, still escaped as they stand in the SVG. The pattern
// wants class as the first attribute and plain text as the only content; a label written otherwise
// is left out without an error and shows up as a shorter list.
std::vector<std::string> TickLabels(const std::string& svg) {
    std::vector<std::string> labels;
    const std::regex label("<text class=\"tick-label\"[^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it) {
        labels.push_back((*it)[1]);
    }
    return labels;
}

TEST(Charts, AxisTicksAreRoundAndReachTheLargestValue) {
    // The last tick is the first multiple of the step that is not below the value: 7 with step 2
    // ends at 8, 123 with step 50 at 150, while 10 ends on itself. Zero, negative and not-a-number
    // values fall back to 0 and 1, so the axis still has a length to divide by.
    const struct {
        double maxValue;
        std::vector<double> ticks;
    } cases[] = {
        {10, {0, 2, 4, 6, 8, 10}},
        {7, {0, 2, 4, 6, 8}},
        {3, {0, 1, 2, 3}},
        {1, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {0.35, {0, 0.1, 0.2, 0.3, 0.4}},
        {123, {0, 50, 100, 150}},
        {999, {0, 200, 400, 600, 800, 1000}},
        {10000000, {0, 2000000, 4000000, 6000000, 8000000, 10000000}},
        {0, {0, 1}},
        {-5, {0, 1}},
        {std::nan(""), {0, 1}},
    };
    for (const auto& c : cases) {
        const std::vector<double> ticks = AxisTicks(c.maxValue);
        // Has to stop the test here, because the loop below indexes both lists by the size of the
        // first.
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.maxValue;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            // Compared with a tolerance because steps such as 0.1 have no exact binary form: 3 *
            // 0.1 is not the same double as 0.3.
            EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9) << c.maxValue << " tick " << i;
        }
    }
}

TEST(Charts, BarChartHasABarTitleAndLinkPerValue) {
    // Three values but only two links, so the counts below tell bars and anchors apart. The
    // largest, 120, puts the axis end at 150.
    const std::vector<ChartValue> values{
        {"0x0000001A", 120, "/support/insights/code/0x0000001A"},
        {"0x0000002B", 45, "/support/insights/code/0x0000002B"},
        {"no link", 7.5, ""},
    };
    const std::string svg = BarChartSvg("Top codes, last 7 days", values);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 ", 0), 0u) << svg;
    EXPECT_NE(svg.find("<title>Top codes, last 7 days</title>"), std::string::npos);
    EXPECT_EQ(Count(svg, "<rect class=\"bar\""), 3u);
    EXPECT_EQ(Count(svg, "<a class=\"row\" href=\"/support/insights/code/"), 2u);
    EXPECT_NE(svg.find("<title>0x0000001A: 120</title>"), std::string::npos);
    EXPECT_NE(svg.find("<title>no link: 7.5</title>"), std::string::npos);
    EXPECT_EQ(TickLabels(svg), (std::vector<std::string>{"0", "50", "100", "150"}));
    EXPECT_EQ(svg.find("style"), std::string::npos);  // colours come from the style sheet
    // The longest bar is the largest value's, drawn to scale against the axis.
    const std::regex width("<rect class=\"bar\" x=\"[0-9.]+\" y=\"[0-9.]+\" width=\"([0-9.]+)\"");
    std::vector<double> widths;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), width); it != std::sregex_iterator(); ++it) {
        widths.push_back(std::stod((*it)[1]));
    }
    ASSERT_EQ(widths.size(), 3u);
    // Ratios of widths are independent of the plot's size: 120 to 45 is about 2.67 and 45 to 7.5
    // is 6. The tolerance leaves room for rounded coordinates.
    EXPECT_NEAR(widths[0] / widths[1], 120.0 / 45.0, 0.01);
    EXPECT_NEAR(widths[1] / widths[2], 45.0 / 7.5, 0.01);
}

TEST(Charts, LineChartHasAPointPerDay) {
    std::vector<DayValue> days;
    for (int day = 1; day <= 30; ++day) {
        // Days 7, 14, 21 and 28 are zero and must still get a point. Day 30 is the largest with
        // 90, which takes the axis to 100 in steps of 20. The added "0" keeps the dates at two
        // digits.
        days.push_back({"2026-11-" + std::string(day < 10 ? "0" : "") + std::to_string(day), day % 7 == 0 ? 0.0 : day * 3.0});
    }
    const std::string svg = LineChartSvg("Visits per day", days);
    EXPECT_EQ(Count(svg, "<circle class=\"point\""), 30u);
    EXPECT_EQ(Count(svg, "<polyline class=\"line\""), 1u);
    EXPECT_NE(svg.find("<title>2026-11-07: 0</title>"), std::string::npos);
    EXPECT_NE(svg.find("<title>2026-11-30: 90</title>"), std::string::npos);
    EXPECT_EQ(TickLabels(svg), (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));
    // Labelling all 30 days is not expected, so the number is held to a range, while the first and
    // the last day must both be there.
    const std::size_t dayLabels = Count(svg, "<text class=\"day-label\"");
    EXPECT_GE(dayLabels, 4u);
    EXPECT_LE(dayLabels, 7u);
    EXPECT_NE(svg.find(">2026-11-01</text>"), std::string::npos);
    EXPECT_NE(svg.find(">2026-11-30</text>"), std::string::npos);
}

TEST(Charts, EdgeCasesStillDrawAChart) {
    const std::string noBars = BarChartSvg("Nothing", {});
    EXPECT_NE(noBars.find("No values"), std::string::npos);
    EXPECT_EQ(Count(noBars, "<rect"), 0u);
    EXPECT_NE(LineChartSvg("Nothing", {}).find("No values"), std::string::npos);

    // The only day is both first and last, and must be labelled once, not twice.
    const std::string oneDay = LineChartSvg("One day", {{"2026-12-24", 5}});
    EXPECT_EQ(Count(oneDay, "<circle class=\"point\""), 1u);
    EXPECT_EQ(Count(oneDay, "<text class=\"day-label\""), 1u);

    // Zero, negative and non-finite values draw no bar but keep their row and title.
    const std::string odd = BarChartSvg("Odd", {{"zero", 0, ""}, {"minus", -3, ""}, {"nan", std::nan(""), ""}});
    EXPECT_EQ(Count(odd, "width=\"0\""), 3u) << odd;
    EXPECT_NE(odd.find("<title>minus: -3</title>"), std::string::npos);
    EXPECT_EQ(Count(odd, "text-anchor=\"start\"></text>"), 1u) << odd;  // no value text for not-a-number
    EXPECT_EQ(odd.find("inf"), std::string::npos);
}

TEST(Charts, LabelsAreEscapedAndLongOnesCutOnACodePoint) {
    // The full label has 29 code points, several of them two bytes long in UTF-8, so a cut by
    // bytes would end elsewhere or inside a letter. The cut is counted before escaping: 5 for the
    // markup characters, 7 and a space, 7 and a space, then the ellipsis make 22. The title keeps
    // all 29.
    const std::string label = "<b>&\"Ünïcödé ünïcödé ünïcödé\"";
    const std::string svg = BarChartSvg("A & <B>", {{label, 1, "/x?a=1&b=\"2\""}});
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    EXPECT_NE(svg.find("<title>A &amp; &lt;B&gt;</title>"), std::string::npos);
    EXPECT_NE(svg.find("href=\"/x?a=1&amp;b=&quot;2&quot;\""), std::string::npos);
    EXPECT_NE(svg.find("<title>&lt;b&gt;&amp;&quot;Ünïcödé ünïcödé ünïcödé&quot;: 1</title>"), std::string::npos);
    // 22 code points on the chart, the last an ellipsis.
    EXPECT_NE(svg.find(">&lt;b&gt;&amp;&quot;Ünïcödé ünïcödé …</text>"), std::string::npos) << svg;
}

}  // namespace
}  // namespace KbLinkServe
