#include "render/Notifications.h"

#include <algorithm>
#include <cmath>

NotificationColours NotificationKindColours(int kind) {
    switch (kind) {
    case 1:
        return {GLColor(0.22f, 0.8f, 0.46f, 1), GLColor(0.08f, 0.14f, 0.11f, 1)};
    case 2:
        return {GLColor(0.95f, 0.7f, 0.18f, 1), GLColor(0.17f, 0.12f, 0.05f, 1)};
    case 3:
        return {GLColor(0.92f, 0.3f, 0.3f, 1), GLColor(0.18f, 0.08f, 0.08f, 1)};
    default:
        return {GLColor(0.28f, 0.62f, 0.96f, 1), GLColor(0.08f, 0.11f, 0.16f, 1)};
    }
}

std::string TruncateWithEllipsis(const std::string& text, int maxChars) {
    const std::size_t max = static_cast<std::size_t>(std::max(maxChars, 0));
    if (text.size() <= max) return text;
    if (max <= 3) return text.substr(0, max);
    return text.substr(0, max - 3) + "...";
}

void QueueNotification(std::vector<Notification>& list, Notification n) {
    n.duration = std::max(n.duration, kMinNotificationMs);
    list.push_back(std::move(n));
    if (list.size() > kMaxNotifications)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxNotifications));
}

void ExpireNotificationList(std::vector<Notification>& list, std::uint64_t now) {
    std::erase_if(list, [now](const Notification& n) { return now >= n.start && now - n.start > n.duration; });
}

bool NotificationVisibleAt(const Notification& n, std::uint64_t now) {
    return n.start < now && now - n.start < n.duration;
}

double NotificationOpacity(const Notification& n, std::uint64_t now) {
    if (!NotificationVisibleAt(n, now)) return 0;
    const double elapsed = static_cast<double>(now - n.start);
    const double left = static_cast<double>(n.start + n.duration - now);
    return std::clamp(std::min(std::min(1.0, elapsed / 140.0), std::min(1.0, left / 260.0)), 0.0, 1.0);
}

std::vector<std::string> SplitNotificationLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', from);
        if (nl == std::string::npos) break;
        lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    lines.push_back(text.substr(from));
    return lines;
}

std::vector<NotificationBox> LayoutNotifications(const std::vector<Notification>& list, int W, int H,
                                                 std::uint64_t now, const NotificationMetrics& metrics) {
    std::vector<NotificationBox> boxes;
    W = std::max(W, 1);
    H = std::max(H, 1);
    const int titleSize = std::max(metrics.baseTextSize + 2, 16);
    const int bodySize = std::max(metrics.baseTextSize - 2, 14);
    double ratio = 0.56;
    if (metrics.referenceSize >= 1) ratio = std::clamp(metrics.referenceWidth / metrics.referenceSize, 0.35, 1.0);
    const double bodyCell = bodySize * ratio;

    const double margin = 18;
    const double right = W - margin;
    double top = H - margin;
    const double maxW = std::min(W - 2 * margin, 1100.0);
    const double minW = std::min(W - 2 * margin, 560.0);
    const double budget = maxW - 52;
    const int titleChars = std::max(12, static_cast<int>(std::floor(budget / (titleSize * ratio))));
    const int bodyChars = std::max(12, static_cast<int>(std::floor(budget / (bodySize * ratio))));

    for (std::size_t k = list.size(); k-- > 0;) {
        const Notification& n = list[k];
        if (!NotificationVisibleAt(n, now)) continue;
        NotificationBox box;
        box.index = k;
        box.kind = n.kind;
        box.titleSize = titleSize;
        box.bodySize = bodySize;
        box.title = TruncateWithEllipsis(n.title, titleChars);
        std::size_t longest = box.title.size();
        for (std::string& line : SplitNotificationLines(n.text)) {
            box.lines.push_back(TruncateWithEllipsis(line, bodyChars));
            longest = std::max(longest, box.lines.back().size());
        }
        box.alpha = NotificationOpacity(n, now);
        const double w = std::min(maxW, std::max(minW, static_cast<double>(longest) * (bodyCell + 4) + 40 + 6 + 18));
        const double h = static_cast<double>(box.lines.size()) * (bodySize + 8) + 20 + (titleSize + 8);
        box.right = right;
        box.top = top;
        box.x = right - w;
        box.y = top - h;
        box.textX = box.x + 30;
        box.titleTop = top - 10;
        double lineTop = top - 10 - (titleSize + 8);
        for (std::size_t i = 0; i < box.lines.size(); ++i) {
            box.lineTops.push_back(lineTop);
            lineTop -= bodySize + 8;
        }
        boxes.push_back(std::move(box));
        top = boxes.back().y - 12;
        if (top < margin) break;
    }
    return boxes;
}
