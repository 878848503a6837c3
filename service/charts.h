// Charts for pages without script: small SVG written by the server, to be
// placed inline in the page. A viewBox and no fixed size, axes with a few
// round ticks, colours from the style sheet's classes, and every value in a
// <title> as well, for a reader who cannot see the picture. The page shows the
// same values in a table beside the chart (TableHtml).
#ifndef KB_LINK_SERVICE_CHARTS_H
#define KB_LINK_SERVICE_CHARTS_H

#include <string>
#include <string_view>
#include <vector>

#include "table_export.h"

namespace KbLinkServe {

// A value of a day, "2026-12-24"; a line chart takes one per day, in order,
// days without visits included.
struct DayValue {
    std::string day;
    double value = 0;
};

// Ticks for an axis from 0 to at least `maxValue`: steps of 1, 2 or 5 times a
// power of ten, about `wanted` of them. 0 and 1 when there is nothing to show.
std::vector<double> AxisTicks(double maxValue, int wanted = 5);

// One horizontal bar per value, in the order given, each a link to its value's
// page when it has one. Negative and non-finite values draw no bar.
std::string BarChartSvg(std::string_view title, const std::vector<ChartValue>& values);

// The values of days joined by a line, a point per day.
std::string LineChartSvg(std::string_view title, const std::vector<DayValue>& values);

// The rules for the classes the charts use, for the service's style sheet.
std::string_view ChartStyleSheet();

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_CHARTS_H
