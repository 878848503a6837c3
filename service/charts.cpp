/*
 * Builds two kinds of chart as SVG text: rows of horizontal bars, and a line over days. Both take
 * the same path: find the largest drawable value, let AxisTicks round it up to a top tick, derive
 * a scale from that tick, then append title, grid, axes and data. Later elements paint over
 * earlier ones, so the order of appending is also the stacking order. The class names written here
 * must match the rules in ChartStyleSheet.
 */
#include "charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pages.h"

namespace KbLinkServe {
namespace {

// All lengths are viewBox units, not pixels; the style sheet fits the picture to the page, so
// these constants only have to fit each other.
constexpr double ChartWidth = 640;
constexpr double TitleHeight = 28;

// Bar charts: labels on the left, bars to their right, the axis below.
constexpr double LabelWidth = 170;
// Kept free for the number after the longest bar. Bars get 640 - 170 - 70 = 400 units, so one
// reaching the top tick ends at x = 570.
constexpr double ValueRoom = 70;
constexpr double RowHeight = 24;
constexpr double BarHeight = 16;
constexpr double AxisRoom = 26;

// Line charts.
constexpr double PlotLeft = 56;
constexpr double PlotRight = ChartWidth - 20;
constexpr double PlotTop = TitleHeight + 8;
constexpr double PlotBottom = 210;
constexpr double LineChartHeight = 240;

// Longer labels are cut on the chart; the <title> and the table keep them whole.
constexpr std::size_t LabelCodePoints = 22;

// At most one decimal, with a trailing ".0" dropped: 12.04 becomes "12", 12.5 stays "12.5".
std::string Coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string trimmed = text;
    if (trimmed.size() > 2 && trimmed.compare(trimmed.size() - 2, 2, ".0") == 0) {
        trimmed.resize(trimmed.size() - 2);
    }
    return trimmed;
}

std::string Attribute(const char* name, double value) {
    return std::string(" ") + name + "=\"" + Coordinate(value) + "\"";
}

// At most LabelCodePoints code points of UTF-8 text, never a sequence cut in two.
std::string ShortLabel(const std::string& label) {
    std::size_t codePoints = 0;
    for (std::size_t at = 0; at < label.size(); ++at) {
        // UTF-8 continuation bytes have the top bits 10, so only bytes that begin a code point are
        // counted, and the cut falls just before such a byte.
        if ((static_cast<unsigned char>(label[at]) & 0xC0) != 0x80 && codePoints++ == LabelCodePoints - 1) {
            return label.substr(0, at) + "…";
        }
    }
    return label;
}

// Turns NaN, infinities and negatives into 0, so they neither raise the maximum nor reach the
// coordinates. The printed numbers still come from the raw value.
double Drawable(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

std::string SvgStart(std::string_view title, double height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " + Coordinate(ChartWidth) + " " +
           Coordinate(height) + "\">\n<title>" + Html(title) + "</title>\n" +
           "<text class=\"chart-title\" x=\"0\" y=\"18\">" + Html(title) + "</text>\n";
}

std::string Text(const char* cssClass, double x, double y, const char* anchor, const std::string& text) {
    return std::string("<text class=\"") + cssClass + "\"" + Attribute("x", x) + Attribute("y", y) +
           " text-anchor=\"" + anchor + "\">" + Html(text) + "</text>\n";
}

std::string Line(const char* cssClass, double x1, double y1, double x2, double y2) {
    return std::string("<line class=\"") + cssClass + "\"" + Attribute("x1", x1) + Attribute("y1", y1) +
           Attribute("x2", x2) + Attribute("y2", y2) + "/>\n";
}

std::string NoValues(double y) { return Text("empty", ChartWidth / 2, y, "middle", "No values"); }

// The scales divide by this, so it must not be 0. `ticks` must not be empty, which holds for what
// AxisTicks returns.
double TopOf(const std::vector<double>& ticks) { return ticks.back() > 0 ? ticks.back() : 1; }

// For value 37 in row 2 at scale 10: top = 28 + 2 * 24 = 76, width = 370, and the number starts at
// 170 + 370 + 6 = 546. A value without a link gets a plain group instead of an anchor.
std::string BarRow(const ChartValue& value, std::size_t row, double scale) {
    const double top = TitleHeight + static_cast<double>(row) * RowHeight;
    const double width = Drawable(value.value) * scale;
    std::string body = "<title>" + Html(value.label + ": " + NumberText(value.value)) + "</title>\n" +
                       Text("label", LabelWidth - 8, top + BarHeight - 3, "end", ShortLabel(value.label)) +
                       "<rect class=\"bar\"" + Attribute("x", LabelWidth) + Attribute("y", top) +
                       Attribute("width", width) + Attribute("height", BarHeight) + "/>\n" +
                       Text("value", LabelWidth + width + 6, top + BarHeight - 3, "start", NumberText(value.value));
    if (value.link.empty()) {
        return "<g class=\"row\">\n" + body + "</g>\n";
    }
    return "<a class=\"row\" href=\"" + Html(value.link) + "\">\n" + body + "</a>\n";
}

// About six evenly spaced days carry their date, always the first and the
// last; a label that would crowd the last one gives way to it.
std::vector<std::size_t> LabelledDays(std::size_t count) {
    // `count` must be at least 1, or count - 1 wraps round; LineChartSvg returns before this for
    // no days. 32 days give every = 6 and days 0, 6, ... 30; day 31 is 1 further, less than 3, so
    // it replaces 30. With 30 days every is 5, and day 29 is 4 past 25, so it is added.
    const std::size_t every = std::max<std::size_t>(1, (count + 5) / 6);
    std::vector<std::size_t> days;
    for (std::size_t i = 0; i < count; i += every) {
        days.push_back(i);
    }
    const std::size_t last = count - 1;
    if (days.back() != last) {
        if (days.size() > 1 && last - days.back() < (every + 1) / 2) {
            days.back() = last;
        } else {
            days.push_back(last);
        }
    }
    return days;
}

}  // namespace

std::vector<double> AxisTicks(double maxValue, int wanted) {
    if (!std::isfinite(maxValue) || maxValue <= 0 || wanted < 1) {
        return {0, 1};
    }
    // For 230 and 5 wanted: rough = 46, magnitude = 10, residual = 4.6, so the step is 50 and the
    // ticks run from 0 to 250. Rounding the residual up keeps the number of steps from exceeding
    // `wanted`.
    const double rough = maxValue / wanted;
    const double magnitude = std::pow(10, std::floor(std::log10(rough)));
    const double residual = rough / magnitude;
    const double step = magnitude * (residual <= 1 ? 1 : residual <= 2 ? 2 : residual <= 5 ? 5 : 10);
    // A tolerance, so that a maximum on a tick (0.3 as 3 steps of 0.1) adds no tick past it.
    const long long steps = static_cast<long long>(std::ceil(maxValue / step - 1e-9));
    std::vector<double> ticks;
    for (long long i = 0; i <= steps; ++i) {
        ticks.push_back(static_cast<double>(i) * step);
    }
    return ticks;
}

std::string BarChartSvg(std::string_view title, const std::vector<ChartValue>& values) {
    // An empty chart keeps the height of one row, where the "No values" text goes.
    const double plotBottom = TitleHeight + static_cast<double>(std::max<std::size_t>(values.size(), 1)) * RowHeight;
    std::string svg = SvgStart(title, plotBottom + AxisRoom);
    if (values.empty()) {
        return svg + NoValues(TitleHeight + RowHeight / 2 + 4) + "</svg>\n";
    }
    double maxValue = 0;
    for (const ChartValue& value : values) {
        maxValue = std::max(maxValue, Drawable(value.value));
    }
    const std::vector<double> ticks = AxisTicks(maxValue);
    const double scale = (ChartWidth - LabelWidth - ValueRoom) / TopOf(ticks);
    svg += "<g class=\"ticks\">\n";
    for (double tick : ticks) {
        const double x = LabelWidth + tick * scale;
        svg += Line("tick", x, TitleHeight - 4, x, plotBottom) +
               Text("tick-label", x, plotBottom + 16, "middle", NumberText(tick));
    }
    svg += "</g>\n" + Line("axis", LabelWidth, TitleHeight - 4, LabelWidth, plotBottom) +
           Line("axis", LabelWidth, plotBottom, LabelWidth + TopOf(ticks) * scale, plotBottom);
    for (std::size_t row = 0; row < values.size(); ++row) {
        svg += BarRow(values[row], row, scale);
    }
    return svg + "</svg>\n";
}

std::string LineChartSvg(std::string_view title, const std::vector<DayValue>& values) {
    std::string svg = SvgStart(title, LineChartHeight);
    if (values.empty()) {
        return svg + NoValues((PlotTop + PlotBottom) / 2) + "</svg>\n";
    }
    double maxValue = 0;
    for (const DayValue& value : values) {
        maxValue = std::max(maxValue, Drawable(value.value));
    }
    const std::vector<double> ticks = AxisTicks(maxValue);
    const double yScale = (PlotBottom - PlotTop) / TopOf(ticks);
    // Seven days lie 564 / 6 = 94 apart. A single day would divide by zero here, so it gets no
    // step and xOf centres it.
    const double xStep = values.size() > 1 ? (PlotRight - PlotLeft) / static_cast<double>(values.size() - 1) : 0;
    const auto xOf = [&](std::size_t i) {
        return values.size() > 1 ? PlotLeft + static_cast<double>(i) * xStep : (PlotLeft + PlotRight) / 2;
    };
    // SVG's y grows downwards, so heights are subtracted from the bottom: with a top tick of 40, 0
    // lies at 210, 20 at 123 and 40 at 36.
    const auto yOf = [&](double value) { return PlotBottom - Drawable(value) * yScale; };

    svg += "<g class=\"ticks\">\n";
    for (double tick : ticks) {
        svg += Line("tick", PlotLeft, yOf(tick), PlotRight, yOf(tick)) +
               Text("tick-label", PlotLeft - 6, yOf(tick) + 4, "end", NumberText(tick));
    }
    // The last date ends at the plot's right edge rather than running past the picture.
    for (std::size_t i : LabelledDays(values.size())) {
        // A single day is also the last, but its point is centred, so its label is too.
        const bool last = values.size() > 1 && i + 1 == values.size();
        svg += Text("day-label", xOf(i), PlotBottom + 18, last ? "end" : "middle", values[i].day);
    }
    svg += "</g>\n" + Line("axis", PlotLeft, PlotTop, PlotLeft, PlotBottom) +
           Line("axis", PlotLeft, PlotBottom, PlotRight, PlotBottom);

    std::string points;
    for (std::size_t i = 0; i < values.size(); ++i) {
        points += (i == 0 ? "" : " ") + Coordinate(xOf(i)) + "," + Coordinate(yOf(values[i].value));
    }
    svg += "<polyline class=\"line\" points=\"" + points + "\"/>\n";
    // A line through one point shows nothing, so for a single day these circles are the whole
    // picture.
    for (std::size_t i = 0; i < values.size(); ++i) {
        svg += "<circle class=\"point\"" + Attribute("cx", xOf(i)) + Attribute("cy", yOf(values[i].value)) +
               " r=\"3\"><title>" + Html(values[i].day + ": " + NumberText(values[i].value)) + "</title></circle>\n";
    }
    return svg + "</svg>\n";
}

// The view refers to a string literal and stays valid for the whole run. The hover and focus rules
// ask for an anchor, so they skip the rows BarRow writes without a link.
std::string_view ChartStyleSheet() {
    return ".chart { display: block; width: 100%; max-width: 40em; height: auto; margin: 0.5em 0; }\n"
           ".chart text { font-family: sans-serif; font-size: 12px; fill: #222; }\n"
           ".chart .chart-title { font-size: 14px; font-weight: bold; }\n"
           ".chart .bar, .chart .point { fill: #4a6a9a; }\n"
           ".chart a.row:hover .bar, .chart a.row:focus .bar { fill: #2a4472; }\n"
           ".chart a.row:hover .label, .chart a.row:focus .label { text-decoration: underline; }\n"
           ".chart .line { fill: none; stroke: #4a6a9a; stroke-width: 2; }\n"
           ".chart .axis { stroke: #444; stroke-width: 1; }\n"
           ".chart .tick { stroke: #ddd; stroke-width: 1; }\n"
           ".chart .tick-label, .chart .day-label, .chart .value { fill: #555; }\n"
           "td.number { text-align: right; white-space: nowrap; }\n";
}

}  // namespace KbLinkServe
